import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export interface MenuItem {
  label: string;
  action: () => void;
  disabled?: boolean;
}

function menuStep(key: string): 'next' | 'previous' | 'first' | 'last' | null {
  switch (key) {
    case 'ArrowDown': return 'next';
    case 'ArrowUp': return 'previous';
    case 'Home': return 'first';
    case 'End': return 'last';
    default: return null;
  }
}

/** A small pop-up list of actions at a point; closes on a choice, Escape or a click elsewhere. */
/** `above`: where the menu may end instead when it does not fit below `y` (the top of the row it
 *  belongs to), so it does not cover that row. */
export function Menu({ x, y, items, onClose, children, above }: { x: number; y: number; items: MenuItem[]; onClose: () => void; children?: ComponentChildren; above?: number }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const away = (e: Event) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        onClose();
        return;
      }
      const to = menuStep(e.key);
      if (!to || !ref.current) return;
      const buttons = [...ref.current.querySelectorAll<HTMLButtonElement>('button:not(:disabled)')];
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = to === 'first' ? 0 : to === 'last' ? buttons.length - 1 : (at + (to === 'next' ? 1 : -1) + buttons.length) % buttons.length;
      e.preventDefault();
      e.stopPropagation();
      buttons[next]?.focus();
    };
    window.addEventListener('pointerdown', away, true);
    window.addEventListener('keydown', key, true);
    ref.current?.querySelector<HTMLElement>('button')?.focus();
    return () => {
      window.removeEventListener('pointerdown', away, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [onClose]);
  const left = Math.min(x, window.innerWidth - 240);
  const box = 12 + items.length * 36;
  const flip = y + box > window.innerHeight - 8 && above !== undefined && above - box >= 8;
  const top = flip ? above - box : Math.min(y, window.innerHeight - 40 - items.length * 36);
  return (
    <div class="menu glass-strong" ref={ref} style={{ left: `${left}px`, top: `${Math.max(8, top)}px` }} role="menu">
      {children}
      {items.map((item) => (
        <button
          key={item.label}
          role="menuitem"
          disabled={item.disabled}
          onClick={() => {
            onClose();
            item.action();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
