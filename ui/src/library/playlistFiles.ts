// Export and import of playlists as M3U8 files, with what the listener is told about them.

import { showToast } from '../app/toasts';
import { mediaBase } from '../app/session';
import { catalog, songById } from '../catalog/catalog';
import { navigate } from '../browse/router';
import { readTextFile, saveTextFile } from './download';
import { createPlaylist } from './library';
import type { Playlist } from './libraryView';
import { exportM3u8, importM3u8, importSummary, m3uFileName } from './m3u8';
import type { Song } from '../catalog/song';
import { formatCount } from '../shared/format';

export function exportPlaylist(playlist: Playlist): string {
  const songs = playlist.songs.map((id) => songById(id)).filter((s): s is Song => s !== undefined);
  const text = exportM3u8(playlist.name, songs, mediaBase());
  // The player saves it in the download folder and says where; it asks the page nothing more.
  saveTextFile(m3uFileName(playlist.name), text);
  return text;
}

export async function importPlaylistFile(file: File): Promise<void> {
  let text: string;
  try {
    text = await readTextFile(file);
  } catch (e) {
    showToast('err', `${file.name} could not be read: ${e instanceof Error ? e.message : String(e)}`);
    return;
  }
  const found = importM3u8(text, catalog.value.songs);
  const name = found.name ?? file.name.replace(/\.m3u8?$/i, '');
  if (found.unknown.length) {
    const shown = found.unknown.slice(0, 3).join(', ');
    const more = found.unknown.length > 3 ? ` and ${found.unknown.length - 3} more` : '';
    showToast('err', `${formatCount(found.unknown.length)} of ${formatCount(found.unknown.length + found.ids.length)} songs in ${file.name} are not in the catalog: ${shown}${more}`);
  }
  if (found.ids.length === 0 && found.unknown.length === 0) {
    showToast('err', `${file.name} holds no songs`);
    return;
  }
  createPlaylist(name, found.ids, (p) => {
    showToast('ok', `imported ${p.name} · ${importSummary(found)}`);
    navigate({ view: 'playlist', id: p.id });
  });
}
