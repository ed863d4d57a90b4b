// The lyric line that Discord shows while a song with timed lyrics plays: the line being sung,
// nothing during an instrumental gap longer than 8 s (the artist shows then), and line changes
// paced to at most 5 in 20 s. Seeks and song changes show the right line at once and are not
// counted. Pure: the caller passes the time.

import type { LyricsLayout } from '../lyrics/timing';
import { momentAt } from '../lyrics/timing';

export const GAP_SECONDS = 8;
export const LINE_LIMIT = 5;
export const LINE_WINDOW_MS = 20000;

/** The line being sung at `audioTime`, or null before the first line, in a long gap and after
 *  the last line has ended with more than a gap still to go. */
export function currentLyricLine(layout: LyricsLayout, audioTime: number, length: number): string | null {
  if (layout.kind !== 'words' && layout.kind !== 'lines') return null;
  const line = momentAt(layout, audioTime).line;
  if (line === -1) return null;
  const current = layout.lines[line]!;
  const t = audioTime + layout.offset;
  if (current.end !== null && t > current.end) {
    const at = layout.timedLines.indexOf(line);
    const nextIndex = layout.timedLines[at + 1];
    const nextStart = nextIndex === undefined ? length + layout.offset : layout.lines[nextIndex]!.start!;
    if (nextStart - current.end > GAP_SECONDS) return null;
  }
  return current.text.trim() || null;
}

/** Paces line changes: at most `limit` within any `windowMs`. */
export class LinePacer {
  private sent: number[] = [];
  private shown: string | null = null;

  constructor(
    private readonly limit = LINE_LIMIT,
    private readonly windowMs = LINE_WINDOW_MS,
  ) {}

  /** The line to show at `nowMs` when `wanted` is the one being sung; `jumped` after a seek or a
   *  song change, which show their line at once without counting. */
  step(nowMs: number, wanted: string | null, jumped: boolean): string | null {
    if (wanted === this.shown) return this.shown;
    if (jumped) {
      this.shown = wanted;
      return wanted;
    }
    this.sent = this.sent.filter((at) => nowMs - at < this.windowMs);
    if (this.sent.length >= this.limit) return this.shown;
    this.sent.push(nowMs);
    this.shown = wanted;
    return wanted;
  }

  /** When a held-back change may go, or null when none waits. */
  nextAllowed(nowMs: number): number | null {
    this.sent = this.sent.filter((at) => nowMs - at < this.windowMs);
    return this.sent.length >= this.limit ? this.sent[0]! + this.windowMs : null;
  }
}
