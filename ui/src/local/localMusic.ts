// The listener's own music: the songs the native index found in their folders, how a scan is going,
// and the album and artist groupings of the "your music" views.

import { signal } from '@preact/signals';
import type { Song } from '../catalog/song';
import { formatCount } from '../shared/format';
import { parseJson } from '../shared/json';
import { fold } from '../shared/text';

/** A local song: a song record with a negative id and a few members of its own. */
export interface LocalSong extends Song {
  local: true;
  localArt: boolean;
  track: number | null;
  folder: string;
  size: number;
  nativeUrl: string;
}

export type ScanStatus =
  | { state: 'idle' }
  | { state: 'scanning'; files: number }
  | { state: 'done'; count: number }
  | { state: 'failed'; error: string };

export const localSongs = signal<readonly LocalSong[]>([]);
export const scanStatus = signal<ScanStatus>({ state: 'idle' });

export function isLocal(song: { id: number } | null | undefined): boolean {
  return !!song && song.id < 0;
}

/** Keeps only records the page can use: the index file is the player's, but it lives on disk. */
export function parseLocal(text: string): LocalSong[] {
  const list = parseJson<unknown>(text, []);
  return Array.isArray(list) ? list.filter(isLocalRecord) : [];
}

export function isLocalRecord(value: unknown): value is LocalSong {
  if (!value || typeof value !== 'object') return false;
  const record = value as Partial<LocalSong>;
  return typeof record.id === 'number' && record.id < 0 && typeof record.title === 'string' && typeof record.author === 'string';
}

export function parseScanStatus(text: string): ScanStatus {
  const status = parseJson<Partial<{ state: string; files: number; count: number; error: string }>>(text, {});
  switch (status.state) {
    case 'scanning': return { state: 'scanning', files: Number(status.files) || 0 };
    case 'done': return { state: 'done', count: Number(status.count) || 0 };
    case 'failed': return { state: 'failed', error: String(status.error ?? 'something went wrong') };
    default: return { state: 'idle' };
  }
}

/** The cover the native side cached for a local song, when it found one in the file. */
export function localArtUrl(song: { id: number; localArt?: boolean } | null | undefined): string | null {
  return song && song.id < 0 && song.localArt ? `zk://app/__localart/${-song.id}` : null;
}

export function scanLine(status: ScanStatus, songs: number): string {
  switch (status.state) {
    case 'scanning': return status.files > 0 ? `scanning… ${formatCount(status.files)} files so far` : 'scanning…';
    case 'failed': return `the last scan failed: ${status.error}`;
    case 'done': return `${formatCount(status.count)} ${status.count === 1 ? 'song' : 'songs'} found`;
    case 'idle': return `${formatCount(songs)} ${songs === 1 ? 'song' : 'songs'}`;
  }
}

export interface LocalGroup {
  /** The album or artist name as the tags give it; "" for songs without an album. */
  name: string;
  /** The first artist of an album; the number of albums of an artist. */
  detail: string;
  songs: LocalSong[];
  /** A song of the group with a cover, for the group's picture. */
  cover: LocalSong | null;
}

const NO_ALBUM = '';

function groupBy(songs: readonly LocalSong[], keyOf: (song: LocalSong) => string): Map<string, LocalSong[]> {
  const groups = new Map<string, LocalSong[]>();
  for (const song of songs) {
    const key = keyOf(song);
    const list = groups.get(key);
    if (list) list.push(song);
    else groups.set(key, [song]);
  }
  return groups;
}

function byName(a: LocalGroup, b: LocalGroup): number {
  // Songs without an album come last; the rest by name, ignoring case and accents.
  if (!a.name !== !b.name) return a.name ? -1 : 1;
  const x = fold(a.name);
  const y = fold(b.name);
  return x < y ? -1 : x > y ? 1 : 0;
}

function byTrack(a: LocalSong, b: LocalSong): number {
  return (a.track ?? 0) - (b.track ?? 0) || fold(a.title).localeCompare(fold(b.title));
}

/** Albums by their album tag, letter case folded together as the index sorts them. */
export function groupAlbums(songs: readonly LocalSong[]): LocalGroup[] {
  const groups = groupBy(songs, (s) => (s.era ? s.era.trim().toLowerCase() : NO_ALBUM));
  return Array.from(groups.values(), (list) => {
    const sorted = list.slice().sort(byTrack);
    return { name: sorted[0]!.era?.trim() ?? NO_ALBUM, detail: sorted[0]!.author, songs: sorted, cover: sorted.find((s) => s.localArt) ?? null };
  }).sort(byName);
}

export function groupArtists(songs: readonly LocalSong[]): LocalGroup[] {
  const groups = groupBy(songs, (s) => s.author.trim().toLowerCase());
  return Array.from(groups.values(), (list) => {
    const albums = new Set(list.map((s) => (s.era ?? '').trim().toLowerCase()));
    const count = albums.size;
    return { name: list[0]!.author.trim(), detail: `${formatCount(count)} ${count === 1 ? 'album' : 'albums'}`, songs: list, cover: list.find((s) => s.localArt) ?? null };
  }).sort(byName);
}

/** The folder list of the `localFolders` setting; anything but a list of texts counts as none. */
export function folderList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((f): f is string => typeof f === 'string') : [];
}
