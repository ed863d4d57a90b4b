import { useState } from 'preact/hooks';
import { bridge } from '../bridge/handle';
import { Icon } from '../shared/Icon';
import { noticeFor, progressFraction, progressText, putOff, updateStatus } from './update';
import './update.css';

/** The title bar's notice of a newer release: its version, its notes as plain text, the download's
 *  progress in bytes, "install now" and "later". */
export function UpdateNotice() {
  const status = updateStatus.value;
  const notice = noticeFor(status, putOff.value);
  const [notesOpen, setNotesOpen] = useState(false);
  if (!notice) return null;
  const done = status.done ?? 0;
  const total = status.total ?? status.size ?? 0;
  const fraction = progressFraction(done, total);
  const notes = status.notes ?? '';
  return (
    <div
      class="update-notice glass"
      role="status"
      data-no-drag
      data-update-state={status.state}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && notesOpen) setNotesOpen(false);
      }}
    >
      <Icon name="down" size={15} />
      <div class="update-text">
        <span class="update-line">{notice.line}</span>
        {notice.downloading && (
          <span class="update-progress" data-role="update-progress">
            <span class="update-bar" aria-hidden="true">
              <span style={{ width: `${Math.round((fraction ?? 0) * 100)}%` }} />
            </span>
            <span class="tabular">{progressText(done, total)}</span>
          </span>
        )}
        {notice.error && <span class="update-error" data-role="update-error">{notice.error}</span>}
      </div>
      {notes && (
        <button class="pill small" aria-expanded={notesOpen} data-action="update-notes" onClick={() => setNotesOpen(!notesOpen)}>
          what's new
        </button>
      )}
      <button class="pill small primary" data-action="install-update" disabled={!notice.canInstall} onClick={() => bridge()?.installUpdate()}>
        install now
      </button>
      <button class="pill small" data-action="update-later" onClick={() => (putOff.value = notice.version)}>
        later
      </button>
      {notesOpen && notes && (
        <div class="update-notes glass" data-role="update-notes">
          <h3>sonvey player {notice.version}</h3>
          <p>{notes}</p>
        </div>
      )}
    </div>
  );
}
