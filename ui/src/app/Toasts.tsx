import { dismissToast, toasts } from './toasts';

export function Toasts() {
  return (
    <div class="toasts" aria-live="polite">
      {toasts.value.map((t) => (
        <div key={t.id} class={`toast glass-strong ${t.kind}`} role={t.kind === 'err' ? 'alert' : 'status'} onClick={() => dismissToast(t.id)}>
          {t.text}
        </div>
      ))}
    </div>
  );
}
