// Songs carried from a list to a playlist in the side bar. The drag follows the pointer, as the
// queue's does, rather than the system's drag and drop.

import { signal } from '@preact/signals';

export interface SongDrag {
  ids: number[];
  label: string;
  x: number;
  y: number;
  /** The playlist under the pointer, when there is one. */
  over: string | null;
}

export const songDrag = signal<SongDrag | null>(null);

/** Pointer travel before a press on a row becomes a drag. */
const THRESHOLD = 6;

function playlistAt(x: number, y: number): string | null {
  const el = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-drop-playlist]');
  return el?.dataset['dropPlaylist'] ?? null;
}

export function startSongDrag(e: PointerEvent, ids: () => number[], label: () => string, drop: (playlistId: string, ids: number[]) => void): void {
  if (e.button !== 0) return;
  const x0 = e.clientX;
  const y0 = e.clientY;
  let carried: number[] | null = null;
  const move = (ev: PointerEvent) => {
    if (!carried) {
      if (Math.hypot(ev.clientX - x0, ev.clientY - y0) < THRESHOLD) return;
      carried = ids();
    }
    songDrag.value = { ids: carried, label: label(), x: ev.clientX, y: ev.clientY, over: playlistAt(ev.clientX, ev.clientY) };
  };
  const end = (ev: PointerEvent) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', end);
    window.removeEventListener('pointercancel', end);
    const target = carried && ev.type === 'pointerup' ? playlistAt(ev.clientX, ev.clientY) : null;
    songDrag.value = null;
    if (carried && target) drop(target, carried);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', end);
  window.addEventListener('pointercancel', end);
}
