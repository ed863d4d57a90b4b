import { bridge } from '../bridge/handle';
import { showToast } from '../app/toasts';
import type { Song } from '../catalog/song';
import { addToPlaylist, createPlaylist, library, likedIds, setLiked } from '../library/library';
import type { Playlist } from '../library/libraryView';
import { askName } from '../library/NamePrompt';
import { addedText, nameProblem, NEW_PLAYLIST, uniqueName } from '../library/playlistNames';
import type { MenuItem } from '../shared/Menu';
import { playList, queueAdd, queueNext } from '../player/player';
import { navigate } from './router';
import { canDownload, downloadable, downloadJobs, startDownload } from '../downloads/downloads';
import { isDownloaded } from '../library/library';

/** Adds songs to a playlist and says what happened, songs already in it included. */
export function addSongsTo(playlist: Playlist, ids: readonly number[]): void {
  const present = new Set(playlist.songs);
  const fresh = [...new Set(ids)].filter((id) => !present.has(id));
  const already = new Set(ids).size - fresh.length;
  if (fresh.length === 0) {
    showToast('ok', addedText(playlist.name, 0, already));
    return;
  }
  addToPlaylist(playlist.id, fresh, (pl) => showToast('ok', addedText(pl.name, fresh.length, already)));
}

/** Asks for the new playlist's name, prefilled with one no playlist has yet. */
export function newPlaylistWith(ids: number[], created: (playlist: Playlist) => void): void {
  const taken = () => library.value.playlists.map((p) => p.name);
  const name = uniqueName(NEW_PLAYLIST, taken());
  askName('new playlist', name, 'create', (chosen) => createPlaylist(chosen, ids, created), (chosen) => nameProblem(chosen, taken()));
}

export function playlistItems(ids: number[]): MenuItem[] {
  return [
    ...library.value.playlists.map((p) => ({ label: `add to ${p.name}`, action: () => addSongsTo(p, ids) })),
    {
      label: 'add to a new playlist…',
      action: () => newPlaylistWith(ids, (pl) => showToast('ok', addedText(pl.name, ids.length, 0))),
    },
  ];
}

export function songMenuItems(song: Song, options: { withOpen?: boolean } = {}): MenuItem[] {
  const liked = likedIds.value.has(song.id);
  const items: MenuItem[] = [
    { label: 'play', action: () => playList([song.id], 0) },
    { label: 'play next', action: () => queueNext([song.id]) },
    { label: 'add to queue', action: () => queueAdd([song.id]) },
  ];
  if (options.withOpen !== false) items.push({ label: 'open song', action: () => navigate({ view: 'song', id: song.id }) });
  if (song.era) {
    const era = song.era;
    items.push({ label: `go to ${era}`, action: () => navigate({ view: 'era', era }) });
  }
  items.push(
    { label: liked ? 'unlike' : 'like', action: () => setLiked(song.id, !liked) },
    { label: 'copy title', action: () => bridge()?.copyText(song.title, () => showToast('ok', 'title copied')) },
    ...playlistItems([song.id]),
  );
  if (canDownload() && downloadable(song) && !isDownloaded(song.id) && downloadJobs.value.get(song.id)?.state !== 'running') {
    items.push({ label: 'download', action: () => startDownload(song) });
  }
  return items;
}
