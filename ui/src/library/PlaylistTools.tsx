import { useRef } from 'preact/hooks';
import { navigate } from '../browse/router';
import { Icon } from '../shared/Icon';
import { newPlaylistWith } from '../browse/songMenu';
import { importPlaylistFile } from './playlistFiles';

/** New playlist and M3U8 import, under the listener's playlists. */
export function PlaylistTools() {
  const file = useRef<HTMLInputElement>(null);
  return (
    <div class="nav-group playlist-tools">
      <button class="nav-item" data-action="new-playlist" title="new playlist" onClick={() => newPlaylistWith([], (p) => navigate({ view: 'playlist', id: p.id }))}>
        <Icon name="plus" size={19} />
        <span class="nav-label">new playlist</span>
      </button>
      <button class="nav-item" data-action="import-playlist" title="import an M3U8 playlist" onClick={() => file.current?.click()}>
        <Icon name="playlist" size={19} />
        <span class="nav-label">import playlist</span>
      </button>
      <input
        ref={file}
        type="file"
        accept=".m3u,.m3u8"
        hidden
        data-role="import-file"
        onChange={(e) => {
          const input = e.currentTarget;
          const chosen = input.files?.[0];
          if (chosen) void importPlaylistFile(chosen).finally(() => (input.value = ''));
        }}
      />
    </div>
  );
}
