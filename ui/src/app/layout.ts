// How the window's width is shared: the side bar in full or as icons, the right panel as a column
// of its own or laid over the main view. Pure rules here; the page follows the window's width.

import { signal } from '@preact/signals';

/** Below this window width the right panel no longer gets a column: it would leave the song
 *  table too narrow for its titles. */
export const PANEL_COLUMN_MIN = 1500;
/** Below this width the side bar shows icons only, unless the listener opens it there. */
export const SIDEBAR_FULL_MIN = 1200;

export interface Layout {
  sidebar: 'full' | 'icons';
  panel: 'column' | 'overlay';
}

/** `collapsed` is the stored choice; `openedNarrow` says the listener opened the side bar while the
 *  window was narrow, which holds for the session only. */
export function layoutFor(width: number, collapsed: boolean, openedNarrow = false): Layout {
  const narrow = width < SIDEBAR_FULL_MIN;
  return {
    sidebar: collapsed || (narrow && !openedNarrow) ? 'icons' : 'full',
    panel: width < PANEL_COLUMN_MIN ? 'overlay' : 'column',
  };
}

export const windowWidth = signal(typeof window === 'undefined' ? PANEL_COLUMN_MIN : window.innerWidth);

if (typeof window !== 'undefined') {
  window.addEventListener('resize', () => {
    windowWidth.value = window.innerWidth;
  });
}
