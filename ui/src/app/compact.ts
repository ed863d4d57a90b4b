// The two other ways of showing the player: the full-window "now playing" view inside the page, and
// the compact mode, where the native window itself becomes a small player that stays on top.

import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';

export const nowPlayingOpen = signal(false);

/** The window is the compact player; changes only when the native side answers. */
export const compact = signal(false);

export function setCompact(on: boolean): void {
  const b = bridge();
  if (!b) return;
  b.winCompact(on, (now) => {
    compact.value = now === true;
    if (compact.value) nowPlayingOpen.value = false;
  });
}
