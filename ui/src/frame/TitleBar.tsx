import { bridge } from '../bridge/handle';
import { maximized } from '../app/session';
import { back, canGoBack, canGoForward, current, forward, navigate } from '../browse/router';
import { Icon } from '../shared/Icon';
import { SearchField } from '../search/SearchField';
import { UpdateNotice } from '../update/UpdateNotice';
import { PastNotices } from '../app/PastNotices';
import { WindowButtons } from './WindowButtons';
import { isDoubleClick } from './drag';

/** A press on the bar itself, not on one of its controls, moves the window. */
function onBarPointerDown(e: PointerEvent): void {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement;
  if (target.closest('button, input, a, [data-no-drag]')) return;
  if (isDoubleClick(e.timeStamp, e.screenX, e.screenY)) {
    bridge()?.winToggleMax();
    return;
  }
  bridge()?.winDrag();
}

export function TitleBar() {
  return (
    <header class="titlebar" onPointerDown={onBarPointerDown} data-maximized={maximized.value ? 'true' : 'false'}>
      <div class="brand">
        <span class="brand-mark" aria-hidden="true" />
        <span class="brand-name">sonvey player</span>
      </div>
      <nav class="history" aria-label="history">
        <button class="round small" title="back (Alt+Left)" disabled={!canGoBack.value} onClick={back}>
          <Icon name="back" size={18} />
        </button>
        <button class="round small" title="forward (Alt+Right)" disabled={!canGoForward.value} onClick={forward}>
          <Icon name="forward" size={18} />
        </button>
      </nav>
      <SearchField />
      <UpdateNotice />
      <PastNotices />
      <div class="drag-space" />
      <button
        class={`round small title-settings${current.value.route.view === 'settings' ? ' on' : ''}`}
        title="settings"
        aria-label="settings"
        data-action="settings"
        onClick={() => navigate({ view: 'settings' })}
      >
        <Icon name="settings" size={18} />
      </button>
      <WindowButtons />
    </header>
  );
}
