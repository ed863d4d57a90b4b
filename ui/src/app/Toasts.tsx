import { selectedIds } from '../browse/selection';
import { dismissToast, toasts } from './toasts';

export function Toasts() {
  // With several songs selected the bulk bar sits above the player bar: the notices go above it.
  const raised = selectedIds.value.size >= 2;
  return (
    <div class={`toasts${raised ? ' raised' : ''}`} aria-live="polite">
      {toasts.value.map((t) => (
        <div key={t.id} class={`toast glass-strong ${t.kind}`} role={t.kind === 'err' ? 'alert' : 'status'} data-kind={t.kind}>
          <span class="toast-text">{t.text}</span>
          <button class="toast-close" aria-label="dismiss" title="dismiss" onClick={() => dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
