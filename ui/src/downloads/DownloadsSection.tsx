// The settings card of downloads: where songs are saved and whether their files get tags.

import { boolSetting, saveSetting } from '../settings/settings';
import { SettingsSwitch } from '../settings/SettingsSwitch';
import { navigate } from '../browse/router';
import { formatBytes, plural } from '../shared/format';
import { canDownload, savedSongs, totalSize } from './downloads';
import { DownloadFolderActions, DownloadFolderLine } from './DownloadFolder';

export function DownloadsSection() {
  if (!canDownload()) return null;
  const songs = savedSongs.value;
  return (
    <div class="glass settings-card" data-section="downloads">
      <h2>downloads</h2>
      <DownloadFolderLine />
      <SettingsSwitch
        name="tagAudio"
        label="write title, artist, album, cover and lyrics into saved files"
        on={boolSetting('tagAudio', true)}
        onChange={(on) => saveSetting('tagAudio', on)}
      />
      <SettingsSwitch
        name="lyricsBesideDownloads"
        label="save timed lyrics beside downloads"
        note=".lrc and .ttml files with the song's name"
        on={boolSetting('lyricsBesideDownloads', true)}
        onChange={(on) => saveSetting('lyricsBesideDownloads', on)}
      />
      <p class="muted">
        {plural(songs.length, 'song', 'songs')} saved · {formatBytes(totalSize(songs))}
      </p>
      <DownloadFolderActions>
        <button class="pill small" data-action="show-downloads" onClick={() => navigate({ view: 'downloads' })}>
          show downloads
        </button>
      </DownloadFolderActions>
    </div>
  );
}
