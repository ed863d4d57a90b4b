// The settings card of the listener's folders: the list, add, remove, rescan and how the scan went.

import { settings } from '../settings/settings';
import { Icon } from '../shared/Icon';
import { addLocalFolder, removeLocalFolder, rescanLocal } from './localActions';
import { folderList, localSongs, scanLine, scanStatus } from './localMusic';
import './local.css';

export function LocalSection() {
  const folders = folderList(settings.value.localFolders);
  const status = scanStatus.value;
  return (
    <div class="glass settings-card" data-section="local">
      <h2>your music</h2>
      <p class="muted">Folders the player indexes for "your music". Their songs play from your disk, also offline.</p>
      {folders.length === 0 ? (
        <p class="muted" data-role="no-folders">no folders yet</p>
      ) : (
        <ul class="folder-list" data-role="folders">
          {folders.map((folder) => (
            <li key={folder} class="settings-row">
              <span class="ellipsis" title={folder}>{folder}</span>
              <button class="round" title={`remove ${folder}`} aria-label={`remove ${folder}`} data-action="remove-folder" onClick={() => removeLocalFolder(folder)}>
                <Icon name="trash" size={16} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <p class={status.state === 'failed' ? 'notice error' : 'muted'} role="status" data-role="scan-line">
        {scanLine(status, localSongs.value.length)}
      </p>
      <div class="settings-actions">
        <button class="pill small" data-action="add-folder" onClick={addLocalFolder}>
          <Icon name="plus" size={15} /> add folder
        </button>
        <button class="pill small" data-action="rescan" disabled={folders.length === 0 || status.state === 'scanning'} onClick={rescanLocal}>
          <Icon name="retry" size={15} /> rescan
        </button>
      </div>
    </div>
  );
}
