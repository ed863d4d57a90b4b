import { bridge } from '../app/session';
import { showToast } from '../app/toasts';
import type { Song } from '../catalog/song';
import { addToPlaylist, createPlaylist, library, likedIds, setLiked } from '../library/library';
import type { MenuItem } from '../shared/Menu';
import { playList, queueAdd, queueNext } from '../player/player';
import { navigate } from './router';
import { canDownload, downloadable, downloadJobs, startDownload } from '../downloads/downloads';
import { isDownloaded } from '../library/library';

export function playlistItems(ids: number[]): MenuItem[] {
  return [
    ...library.value.playlists.map((p) => ({
      label: `add to ${p.name}`,
      action: () => addToPlaylist(p.id, ids, (pl) => showToast('ok', `added to ${pl.name}`)),
    })),
    { label: 'add to a new playlist', action: () => createPlaylist('', ids, (pl) => showToast('ok', `added to ${pl.name}`)) },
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
