// Where new downloads go, with "change folder" and "open folder": shown in the downloads view and
// in the settings card alike.

import type { ComponentChildren } from 'preact';
import { Icon } from '../shared/Icon';
import { canDownload, chooseDownloadFolder, downloadFolder, openDownloadFolder } from './downloads';

export function DownloadFolderLine() {
  const folder = downloadFolder();
  return (
    <div class="settings-row">
      <Icon name="folder" size={17} />
      <span class="ellipsis" title={folder ?? undefined} data-role="download-folder">
        {folder ?? 'the "sonvey player" folder in your Music folder'}
      </span>
    </div>
  );
}

export function DownloadFolderActions({ children }: { children?: ComponentChildren }) {
  if (!canDownload()) return null;
  return (
    <div class="settings-actions">
      <button class="pill small" data-action="choose-folder" onClick={chooseDownloadFolder}>
        change folder
      </button>
      <button class="pill small" data-action="open-folder" onClick={openDownloadFolder}>
        open folder
      </button>
      {children}
    </div>
  );
}
