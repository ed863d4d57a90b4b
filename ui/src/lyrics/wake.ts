import { effect } from '@preact/signals';
import { timeAt } from '../player/clock';
import { anchor } from '../player/player';
import { nextChangeAfter, type LyricsLayout } from './timing';

/** Calls `show` with the song's time at each change of its anchor and at each change of word or
 *  line after it, never frame by frame; answers the function that stops it. */
export function atLyricsChanges(layout: LyricsLayout, show: (at: number, moving: boolean) => void): () => void {
  let wake: ReturnType<typeof setTimeout> | null = null;
  const stop = effect(() => {
    const from = anchor.value;
    const step = () => {
      wake = null;
      const at = timeAt(from, performance.now());
      show(at, from.moving);
      const next = from.moving ? nextChangeAfter(layout, at) : null;
      // A hair past the change, so the timer never lands just before it.
      if (next !== null) wake = setTimeout(step, (next - at) * 1000 + 4);
    };
    if (wake) clearTimeout(wake);
    step();
  });
  return () => {
    stop();
    if (wake) clearTimeout(wake);
  };
}
