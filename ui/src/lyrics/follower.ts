// Follows the audio frame by frame over rendered lyrics: marks sung words, the word being sung
// (with its progress as --p) and the current line, touching only the elements whose state changed.

import { momentAt, type LyricsLayout } from './timing';

export class LyricsFollower {
  private readonly wordEls: Array<HTMLElement | null>;
  private readonly lineEls: HTMLElement[];
  private sungBefore = 0;
  private word = -1;
  private line = -2;

  constructor(
    private readonly layout: LyricsLayout,
    root: HTMLElement,
    private readonly onLine: (line: number, el: HTMLElement | null) => void,
  ) {
    this.lineEls = Array.from(root.querySelectorAll<HTMLElement>('[data-line]'));
    this.wordEls = layout.words.map((w) => (this.lineEls[w.line]?.children[w.token] as HTMLElement | undefined) ?? null);
  }

  update(audioTime: number): void {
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
    const active = this.wordEls[m.word];
    if (active) active.style.setProperty('--p', m.progress.toFixed(3));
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

  private isTimed(line: number): boolean {
    return this.layout.lines[line]?.start !== null;
  }
}
