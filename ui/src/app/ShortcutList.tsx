// The list of every key the player knows, opened with "?" and closed with Escape.

import { signal } from '@preact/signals';
import { useEffect, useRef } from 'preact/hooks';
import { SHORTCUT_HELP } from '../player/shortcuts';
import { Icon } from '../shared/Icon';

export const shortcutListOpen = signal(false);

export function ShortcutList() {
  const box = useRef<HTMLDivElement>(null);
  const open = shortcutListOpen.value;
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>('button')?.focus();
    return () => before?.focus();
  }, [open]);
  if (!open) return null;
  const close = () => (shortcutListOpen.value = false);
  return (
    <div class="prompt-shade" onPointerDown={(e) => e.target === e.currentTarget && close()}>
      <div
        class="prompt shortcut-list glass-strong"
        role="dialog"
        aria-modal="true"
        aria-label="keyboard shortcuts"
        ref={box}
        onKeyDown={(e) => {
          if (e.key === 'Escape' || e.key === '?') {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <div class="shortcut-head">
          <h2>keyboard shortcuts</h2>
          <button class="round small" title="close" aria-label="close" onClick={close}>
            <Icon name="close" size={16} />
          </button>
        </div>
        <div class="shortcut-groups">
          {SHORTCUT_HELP.map((g) => (
            <section key={g.group}>
              <h3 class="muted">{g.group}</h3>
              <dl>
                {g.keys.map((k) => (
                  <div class="shortcut" key={k.keys}>
                    <dt>
                      <kbd>{k.keys}</kbd>
                    </dt>
                    <dd>{k.what}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
