import { useLayoutEffect, useRef } from 'preact/hooks';
import { dismissToast, toasts } from './toasts';

/** Room kept free between the notices and what is above them. */
const NOTICE_GAP = 10;

export function Toasts() {
  const stack = useRef<HTMLDivElement>(null);
  // The main view (and the panel laid over it) give up the height the notices take, so no row,
  // title or bulk bar ends up under one: the notices sit in a strip of their own.
  useLayoutEffect(() => {
    const el = stack.current;
    if (!el) return;
    const root = document.documentElement;
    const observer = new ResizeObserver(() => {
      const h = el.offsetHeight;
      root.style.setProperty('--notice-room', h > 0 ? `${h + NOTICE_GAP}px` : '0px');
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      root.style.removeProperty('--notice-room');
    };
  }, []);
  return (
    <div class="toasts" ref={stack} aria-live="polite">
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
