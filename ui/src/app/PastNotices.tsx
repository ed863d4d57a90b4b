import { useState } from 'preact/hooks';
import { Icon } from '../shared/Icon';
import { Menu } from '../shared/Menu';
import { relativeTime } from '../shared/format';
import { clearPastNotices, pastNotices } from './toasts';

/** Failures close like other notices; this title-bar button lists them again. */
export function PastNotices() {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const past = pastNotices.value;
  if (past.length === 0) return null;
  const now = Date.now() / 1000;
  return (
    <>
      <button
        class="round small past-notices"
        title="recent problems"
        aria-label={`recent problems: ${past.length}`}
        data-action="past-notices"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setMenu({ x: r.left - 160, y: r.bottom + 6 });
        }}
      >
        <Icon name="bell" size={17} />
        <span class="badge tabular">{past.length}</span>
      </button>
      {menu && (
        <Menu x={menu.x} y={menu.y} onClose={() => setMenu(null)} items={[{ label: 'clear the list', action: clearPastNotices }]}>
          <ul class="notice-list">
            {past.map((p) => (
              <li key={p.id}>
                <span>{p.text}</span>
                <span class="muted tabular">{relativeTime(p.at / 1000, now)}</span>
              </li>
            ))}
          </ul>
        </Menu>
      )}
    </>
  );
}
