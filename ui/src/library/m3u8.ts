// Playlists as M3U8 text, so they can leave the player and come back. An exported line carries the
// song's media address; an imported line is matched back to a catalog song by its path, whether the
// address is absolute (any host) or relative to the file.

import { audioUrl } from '../catalog/media';

export interface M3uSong {
  id: number;
  title: string;
  author: string;
  path: string;
  dur: number;
}

export function exportM3u8(name: string, songs: readonly M3uSong[], mediaBase: string): string {
  const lines = ['#EXTM3U', `#PLAYLIST:${oneLine(name)}`];
  for (const s of songs) {
    const seconds = Number.isFinite(s.dur) && s.dur > 0 ? Math.round(s.dur) : -1;
    lines.push(`#EXTINF:${seconds},${oneLine(s.author ? `${s.author} - ${s.title}` : s.title)}`);
    lines.push(audioUrl(mediaBase, s.path));
  }
  return `${lines.join('\n')}\n`;
}

function oneLine(text: string): string {
  return text.replace(/[\r\n]+/g, ' ').trim();
}

export interface M3uImport {
  name: string | null;
  ids: number[];
  /** Entries that match no catalog song, by their title when the file gives one. */
  unknown: string[];
}

function normalise(path: string): string {
  let p = path.trim().replace(/\\/g, '/');
  try {
    p = decodeURI(p);
  } catch {
    /* keep the text as written */
  }
  return p.replace(/^\/+|\/+$/g, '').toLowerCase();
}

/** Strips what can come before a catalog path: a scheme and host, then the media folders. */
function candidates(address: string): string[] {
  let p = address.trim().replace(/\\/g, '/');
  p = p.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '').replace(/^file:\/*/i, '').replace(/[?#].*$/, '');
  p = p.replace(/^(\.\.?\/)+/, '').replace(/^[a-z]:\//i, '');
  const out = [normalise(p)];
  const at = p.toLowerCase().lastIndexOf('/songs/');
  if (at !== -1) out.unshift(normalise(p.slice(at + 7)));
  else if (p.toLowerCase().startsWith('songs/')) out.unshift(normalise(p.slice(6)));
  return out;
}

export function importM3u8(text: string, songs: readonly M3uSong[]): M3uImport {
  const byPath = new Map<string, number>();
  for (const s of songs) if (s.path) byPath.set(normalise(s.path), s.id);
  const result: M3uImport = { name: null, ids: [], unknown: [] };
  let pendingTitle: string | null = null;
  for (const raw of text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith('#')) {
      if (line.startsWith('#EXTINF:')) {
        // The duration ends at the first comma; the title may hold more commas.
        const comma = line.indexOf(',');
        pendingTitle = comma === -1 ? null : line.slice(comma + 1).trim() || null;
      } else if (line.startsWith('#PLAYLIST:')) result.name = line.slice(10).trim() || null;
      continue;
    }
    const id = candidates(line).map((c) => byPath.get(c)).find((x) => x !== undefined);
    if (id === undefined) result.unknown.push(pendingTitle ?? line);
    else result.ids.push(id);
    pendingTitle = null;
  }
  return result;
}

/** A file name from a playlist's name: no separators, no dots leading anywhere. */
export function m3uFileName(name: string): string {
  const base = name.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, ' ').replace(/\.{2,}/g, '.').replace(/^[.\s]+|[.\s]+$/g, '').trim();
  return `${base || 'playlist'}.m3u8`;
}
