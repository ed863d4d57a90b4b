// The page's copy of the listener's library. The native slots answer nothing for likes and plays,
// so the copy changes when the call has been carried out.

import { computed, signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { parseJson } from '../shared/json';
import { EMPTY_LIBRARY, type LibraryView, type Playlist } from './libraryView';

export const library = signal<LibraryView>(EMPTY_LIBRARY);
export const likedIds = computed(() => new Set(library.value.likes));

export function setLibrary(view: Partial<LibraryView> | null | undefined): void {
  library.value = { ...EMPTY_LIBRARY, ...(view ?? {}) };
}

export function isDownloaded(id: number): boolean {
  return Object.prototype.hasOwnProperty.call(library.value.downloads ?? {}, String(id));
}

export function setLiked(id: number, liked: boolean): void {
  bridge()?.setLiked(id, liked, () => {
    const lib = library.value;
    const likes = lib.likes.filter((x) => x !== id);
    const likedAt = { ...lib.likedAt };
    delete likedAt[String(id)];
    if (liked) {
      likes.push(id);
      likedAt[String(id)] = Date.now() / 1000;
    }
    library.value = { ...lib, likes, likedAt };
  });
}

export function notePlayed(id: number): void {
  const lib = library.value;
  const key = String(id);
  library.value = {
    ...lib,
    history: [...lib.history, { id, at: Date.now() / 1000 }].slice(-200),
    playCounts: { ...lib.playCounts, [key]: (lib.playCounts[key] ?? 0) + 1 },
  };
}

function replacePlaylist(text: string): Playlist | null {
  const playlist = parseJson<Playlist | null>(text, null);
  if (!playlist || typeof playlist.id !== 'string') return null;
  const lib = library.value;
  const others = lib.playlists.filter((p) => p.id !== playlist.id);
  const at = lib.playlists.findIndex((p) => p.id === playlist.id);
  const playlists = at === -1 ? [...others, playlist] : [...others.slice(0, at), playlist, ...others.slice(at)];
  library.value = { ...lib, playlists };
  return playlist;
}

export function createPlaylist(name: string, ids: number[], created?: (playlist: Playlist) => void): void {
  bridge()?.createPlaylist(name, JSON.stringify(ids), (text) => {
    const playlist = replacePlaylist(text);
    if (playlist) created?.(playlist);
  });
}

export function addToPlaylist(playlistId: string, ids: number[], done?: (playlist: Playlist) => void): void {
  bridge()?.updatePlaylist(playlistId, JSON.stringify({ add: ids }), (text) => {
    const playlist = replacePlaylist(text);
    if (playlist) done?.(playlist);
  });
}

function changePlaylist(playlistId: string, changes: Record<string, unknown>, done?: (playlist: Playlist) => void): void {
  bridge()?.updatePlaylist(playlistId, JSON.stringify(changes), (text) => {
    const playlist = replacePlaylist(text);
    if (playlist) done?.(playlist);
  });
}

export function renamePlaylist(playlistId: string, name: string, done?: (playlist: Playlist) => void): void {
  changePlaylist(playlistId, { name }, done);
}

export function removeFromPlaylist(playlistId: string, ids: number[]): void {
  changePlaylist(playlistId, { remove: ids });
}

/** Replaces the playlist's songs with `songs`, in that order (a reorder). */
export function setPlaylistSongs(playlistId: string, songs: number[]): void {
  changePlaylist(playlistId, { songs });
}

export function deletePlaylist(playlistId: string, done?: () => void): void {
  bridge()?.deletePlaylist(playlistId, (removed) => {
    if (!removed) return;
    library.value = { ...library.value, playlists: library.value.playlists.filter((p) => p.id !== playlistId) };
    done?.();
  });
}

/** Moves the song at `from` to `to` in a list of ids. */
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  const out = list.slice();
  if (from < 0 || from >= out.length || to < 0 || to >= out.length) return out;
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item!);
  return out;
}
