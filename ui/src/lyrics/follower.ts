// Follows the audio over rendered lyrics: marks sung words, the word being sung and the current
// line, touching only the elements whose state changed. It runs at the moments something changes,
// never per frame: the word being sung fills by an animation started with the word's own length.

import { momentAt, type LyricsLayout } from './timing';

export class LyricsFollower {
  private readonly wordEls: Array<HTMLElement | null>;
  private readonly lineEls: HTMLElement[];
  private sungBefore = 0;
  private word = -1;
  private line = -2;
  private fill: Animation | null = null;

  constructor(
    private readonly layout: LyricsLayout,
    root: HTMLElement,
    private readonly onLine: (line: number, el: HTMLElement | null) => void,
    /** Whether the word being sung fills as it goes, or is lit whole at once (drawn in software,
     *  each frame of a fill costs a composite of the window). */
    private readonly smoothFill = true,
  ) {
    this.lineEls = Array.from(root.querySelectorAll<HTMLElement>('[data-line]'));
    this.wordEls = layout.words.map((w) => (this.lineEls[w.line]?.children[w.token] as HTMLElement | undefined) ?? null);
  }

  /** Shows the moment at `audioTime`; `moving` says whether the song goes on from there. */
  update(audioTime: number, moving: boolean): void {
    const m = momentAt(this.layout, audioTime);
    if (m.sungBefore !== this.sungBefore) {
      const lo = Math.min(m.sungBefore, this.sungBefore);
      const hi = Math.max(m.sungBefore, this.sungBefore);
      for (let k = lo; k < hi; k++) this.wordEls[k]?.classList.toggle('sung', k < m.sungBefore);
      this.sungBefore = m.sungBefore;
    }
    if (m.word !== this.word) {
      const old = this.wordEls[this.word];
      if (old) {
        old.classList.remove('active');
        old.style.removeProperty('--p');
      }
      this.word = m.word;
      this.wordEls[m.word]?.classList.add('active');
    }
    this.fillWord(m.progress, moving);
    if (m.line !== this.line) {
      const previous = this.lineEls[this.line];
      previous?.classList.remove('active');
      // Lines before the current one read as past; a seek back clears them again.
      this.lineEls.forEach((el, i) => el.classList.toggle('past', m.line !== -1 && i < m.line && this.isTimed(i)));
      const el = this.lineEls[m.line] ?? null;
      el?.classList.add('active');
      this.line = m.line;
      this.onLine(m.line, el);
    }
  }

  /** The word being sung, filled to `progress` and, while the song moves, on to its end by an
   *  animation of its background alone: no style or layout of the page from frame to frame. */
  private fillWord(progress: number, moving: boolean): void {
    this.fill?.cancel();
    this.fill = null;
    const el = this.wordEls[this.word];
    const word = this.layout.words[this.word];
    if (!el || !word) return;
    el.style.setProperty('--p', this.smoothFill ? progress.toFixed(3) : '1');
    const left = (1 - progress) * (word.end - word.start) * 1000;
    if (!this.smoothFill || !moving || left <= 0 || !el.animate) return;
    this.fill = el.animate([{ backgroundPosition: `${(1 - progress) * 100}% 0` }, { backgroundPosition: '0% 0' }], {
      duration: left,
      easing: 'linear',
      fill: 'forwards',
    });
  }

  /** Stops the word's animation: the panel closes or the lyrics change. */
  stop(): void {
    this.fill?.cancel();
    this.fill = null;
  }

  private isTimed(line: number): boolean {
    return this.layout.lines[line]?.start !== null;
  }
}
