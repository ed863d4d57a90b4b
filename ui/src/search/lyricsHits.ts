// Lines of lyrics that match a search, as the native index answers them, and what pressing one
// does: play from the first matched word, or from the line's estimated time, or show the line on
// the song page when the song has no timing at all.

import type { SongDetail } from '../catalog/song';
import { layoutLyrics, seekTimeOf } from '../lyrics/timing';

export interface LyricsHit {
  id: number;
  line: number;
  text: string;
  /** Audio seconds of the first matched word; null without word timings. */
  start: number | null;
  /** First and last matched word of the line, inclusive. */
  words: [number, number];
}

const isIndex = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** The hits of a `lyricsFound` answer; anything malformed is left out. */
export function parseHits(json: string): LyricsHit[] {
  let raw: unknown;
  try {
    raw = JSON.parse(json);
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  const hits: LyricsHit[] = [];
  for (const item of raw as Array<Record<string, unknown>>) {
    if (!item || typeof item !== 'object') continue;
    const { id, line, text, start, words } = item;
    if (typeof id !== 'number' || !isIndex(line) || typeof text !== 'string') continue;
    if (!Array.isArray(words) || !isIndex(words[0]) || !isIndex(words[1]) || words[1] < words[0]) continue;
    const at = typeof start === 'number' && Number.isFinite(start) ? Math.max(0, start) : null;
    hits.push({ id, line, text, start: at, words: [words[0], words[1]] });
  }
  return hits;
}

export interface LinePart {
  text: string;
  marked: boolean;
}

/** The line cut into runs, the matched words (and the spaces between them) marked. Words are
 *  whitespace-separated, as the lyrics panel counts them. */
export function markedParts(text: string, first: number, last: number): LinePart[] {
  const parts: LinePart[] = [];
  const push = (piece: string, marked: boolean) => {
    if (!piece) return;
    const prev = parts[parts.length - 1];
    if (prev && prev.marked === marked) prev.text += piece;
    else parts.push({ text: piece, marked });
  };
  const re = /(\s*)(\S+)/g;
  let m: RegExpExecArray | null;
  let word = 0;
  let end = 0;
  while ((m = re.exec(text)) !== null) {
    const inside = word >= first && word <= last;
    push(m[1]!, inside && word > first);
    push(m[2]!, inside);
    word++;
    end = re.lastIndex;
  }
  push(text.slice(end), false);
  return parts;
}

export type HitTarget = { kind: 'play'; at: number } | { kind: 'page'; line: number };

/** Where pressing a hit leads. Without a word's time: the line's own time in a timed record, else
 *  an estimate spread from the record's `startSec` to the song's end over the lines with words,
 *  else the song page at the line. */
export function hitTarget(hit: LyricsHit, detail: SongDetail | null, length: number): HitTarget {
  if (hit.start !== null) return { kind: 'play', at: hit.start };
  if (!detail) return { kind: 'page', line: hit.line };
  const layout = layoutLyrics(detail);
  const timed = seekTimeOf(layout, hit.line);
  if (timed !== null) return { kind: 'play', at: timed };
  if (layout.startSec !== null && length > layout.startSec) {
    const worded = layout.lines.map((l, i) => (l.tokens.length ? i : -1)).filter((i) => i !== -1);
    const rank = worded.indexOf(hit.line);
    if (rank !== -1) return { kind: 'play', at: layout.startSec + ((length - layout.startSec) * rank) / worded.length };
  }
  return { kind: 'page', line: hit.line };
}
