// The settings card of downloads: where songs are saved and whether their files get tags.

import { boolSetting, saveSetting } from '../settings/settings';
import { SettingsSwitch } from '../settings/SettingsSwitch';
import { navigate } from '../browse/router';
import { formatBytes, plural } from '../shared/format';
import { canDownload, chooseDownloadFolder, downloadFolder, openDownloadFolder, savedSongs, totalSize } from './downloads';

export function DownloadsSection() {
  if (!canDownload()) return null;
  const songs = savedSongs.value;
  const folder = downloadFolder();
  return (
    <div class="glass settings-card" data-section="downloads">
      <h2>downloads</h2>
      <div class="settings-row">
        <span>folder</span>
        <span class="ellipsis muted" title={folder ?? undefined} data-role="download-folder">
          {folder ?? 'the "sonvey player" folder in your Music folder'}
        </span>
      </div>
      <SettingsSwitch
        name="tagAudio"
        label="write title, artist, album, cover and lyrics into saved files"
        on={boolSetting('tagAudio', true)}
        onChange={(on) => saveSetting('tagAudio', on)}
      />
      <p class="muted">
        {plural(songs.length, 'song', 'songs')} saved · {formatBytes(totalSize(songs))}
      </p>
      <div class="settings-actions">
        <button class="pill small" data-action="choose-folder" onClick={chooseDownloadFolder}>
          change folder
        </button>
        <button class="pill small" data-action="open-folder" onClick={openDownloadFolder}>
          open folder
        </button>
        <button class="pill small" data-action="show-downloads" onClick={() => navigate({ view: 'downloads' })}>
          show downloads
        </button>
      </div>
    </div>
  );
}
