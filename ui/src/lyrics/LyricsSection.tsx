// The settings card of offline lyrics: refresh every song's lyrics from the catalog, see how far
// that got and when it last ran, and open the folder they are kept in.

import { Icon } from '../shared/Icon';
import { catalog, lyricsSongCount } from '../catalog/catalog';
import { canSyncLyrics, downloadAllLyrics, lyricsStatus, openLyricsFolder, syncFraction, syncLine } from './lyricsSync';

export function LyricsSection() {
  if (!canSyncLyrics()) return null;
  const status = lyricsStatus.value;
  const fraction = syncFraction(status);
  return (
    <div class="glass settings-card" data-section="lyrics">
      <h2>lyrics</h2>
      <p class="muted">Lyrics are saved on this computer so they show without a connection. The player refreshes them by itself once a week.</p>
      <p class="muted" role="status" data-role="lyrics-line">
        {syncLine(status, lyricsSongCount(catalog.value))}
      </p>
      {status.busy && (
        <div
          class={`settings-progress${fraction === null ? ' indeterminate' : ''}`}
          role="progressbar"
          aria-label="lyrics download"
          aria-valuemin={0}
          aria-valuemax={status.t > 0 ? status.t : undefined}
          aria-valuenow={status.t > 0 ? status.n : undefined}
          data-role="lyrics-progress"
        >
          <span style={{ width: `${Math.round((fraction ?? 0.3) * 100)}%` }} />
        </div>
      )}
      {!status.busy && status.error && (
        <p class="notice error" data-role="lyrics-error">
          the last refresh failed: {status.error}
        </p>
      )}
      <div class="settings-actions">
        <button class="pill small" data-action="download-lyrics" disabled={status.busy} onClick={downloadAllLyrics}>
          <Icon name="saved" size={15} /> download all lyrics
        </button>
        <button class="pill small" data-action="open-lyrics-folder" onClick={openLyricsFolder}>
          <Icon name="folder" size={15} /> open lyrics folder
        </button>
      </div>
    </div>
  );
}
