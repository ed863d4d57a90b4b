// Turns a detail record's lyrics into lines and words with times, and finds the word and line
// that belong to a moment of the song. Word timings come as one flat list for the whole song; they
// are laid onto the words of the lyrics text in order, tolerating words that one side lacks.

import type { SongDetail } from '../catalog/song';
import { fold } from '../shared/text';

export interface LyricToken {
  text: string;
  /** White space after the word, kept so the line renders as written. */
  space: string;
  start: number | null;
  end: number | null;
}

export interface LyricLine {
  tokens: LyricToken[];
  text: string;
  start: number | null;
  end: number | null;
}

/** "words": word-timed; "lines": line-timed (LRC time tags); "plain": text only; "none": no lyrics. */
export type LyricsKind = 'words' | 'lines' | 'plain' | 'none';

export interface TimedWord {
  start: number;
  end: number;
  line: number;
  token: number;
}

export interface LyricsLayout {
  kind: LyricsKind;
  lines: LyricLine[];
  estimated: boolean;
  /** Seconds added to the audio's time before looking up lyrics (the record's offsetMs; a
   *  positive offset shows lyrics sooner, as an LRC offset does). */
  offset: number;
  /** When the first timed line starts, as the record states it. */
  startSec: number | null;
  /** Timed words in time order. */
  words: TimedWord[];
  wordStarts: Float64Array;
  /** Indexes of timed lines in time order, and their starts. */
  timedLines: number[];
  lineStarts: Float64Array;
}

const LOOK_AHEAD = 4;
export const SEEK_PAST = 0.02;
/** A pause between timed words this long (seconds) starts a new line when there is no text. */
const PAUSE = 0.9;
const LRC_TIME = /^\[(\d{1,3}):(\d{1,2}(?:[.:]\d{1,3})?)\]/;
const LRC_META = /^\[[a-z]+:[^\]]*\]\s*$/i;

function wordKey(text: string): string {
  return fold(text).replace(/[^\p{L}\p{N}]/gu, '');
}

function tokenize(text: string): LyricToken[] {
  const tokens: LyricToken[] = [];
  const re = /(\S+)(\s*)/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text)) !== null) tokens.push({ text: m[1]!, space: m[2]!, start: null, end: null });
  return tokens;
}

function makeLine(text: string, start: number | null = null): LyricLine {
  return { tokens: tokenize(text), text, start, end: null };
}

function number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** Lines of LRC-tagged lyrics: one line per time tag, in time order. Null when untagged. */
function lrcLines(rawLines: string[]): LyricLine[] | null {
  const timed: Array<{ at: number; order: number; text: string }> = [];
  let tagged = 0;
  rawLines.forEach((raw, order) => {
    let rest = raw.trim();
    if (LRC_META.test(rest) && !LRC_TIME.test(rest)) return;
    const times: number[] = [];
    let m: RegExpExecArray | null;
    while ((m = LRC_TIME.exec(rest)) !== null) {
      times.push(Number(m[1]) * 60 + Number(m[2]!.replace(':', '.')));
      rest = rest.slice(m[0].length);
    }
    if (times.length) tagged++;
    for (const at of times) timed.push({ at, order, text: rest.trim() });
  });
  if (tagged === 0 || tagged < rawLines.filter((l) => l.trim()).length / 2) return null;
  timed.sort((a, b) => a.at - b.at || a.order - b.order);
  return timed.map((t) => makeLine(t.text, t.at));
}

/** Without a lyrics text, timed words make their own lines, broken at pauses. */
function linesFromWords(words: Array<[number, number, string]>): LyricLine[] {
  const lines: LyricLine[] = [];
  let current: string[] = [];
  let lastEnd = -Infinity;
  for (const [start, end, text] of words) {
    if (current.length && (start - lastEnd > PAUSE || current.length >= 8)) {
      lines.push(makeLine(current.join(' ')));
      current = [];
    }
    current.push(text || '…');
    lastEnd = end;
  }
  if (current.length) lines.push(makeLine(current.join(' ')));
  return lines;
}

/** Lays the timed words onto the lines' tokens, in order. */
export function alignWords(lines: LyricLine[], words: Array<[number, number, string]>): void {
  const slots: Array<{ token: LyricToken; key: string }> = [];
  for (const line of lines) for (const token of line.tokens) slots.push({ token, key: wordKey(token.text) });
  const keys = words.map((w) => wordKey(w[2]));
  let j = 0;
  for (let k = 0; k < words.length && j < slots.length; k++) {
    const [start, end] = words[k]!;
    const key = keys[k]!;
    const place = (at: number) => {
      slots[at]!.token.start = start;
      slots[at]!.token.end = Math.max(end, start);
      j = at + 1;
    };
    if (key === '' || slots[j]!.key === key) {
      place(j);
      continue;
    }
    // A lyric word the timings lack: skip ahead to where this word is.
    let found = -1;
    for (let a = j + 1; a <= j + LOOK_AHEAD && a < slots.length; a++) {
      if (slots[a]!.key === key) {
        found = a;
        break;
      }
    }
    if (found !== -1) {
      place(found);
      continue;
    }
    // A timed word the lyrics lack: drop it and keep the slot for a later word.
    const slotKey = slots[j]!.key;
    let later = false;
    for (let b = k + 1; b <= k + LOOK_AHEAD && b < words.length; b++) {
      if (keys[b] === slotKey) {
        later = true;
        break;
      }
    }
    if (later) continue;
    // The same word written differently on each side.
    place(j);
  }
  for (const line of lines) {
    for (const token of line.tokens) {
      if (token.start === null || token.end === null) continue;
      line.start = line.start === null ? token.start : Math.min(line.start, token.start);
      line.end = line.end === null ? token.end : Math.max(line.end, token.end);
    }
  }
}

/** How long the very last word lights when it has no end of its own. */
const LAST_WORD_SECONDS = 1.5;

/** The timed words with an end each: a word that has none (or one before its start) lights until
 *  the next word starts. Words without a start can't be placed and are left out. */
export function wordsWithEnds(raw: readonly unknown[]): Array<[number, number, string]> {
  const words = raw
    .filter((w): w is unknown[] => Array.isArray(w) && number(w[0]) !== null)
    .map((w): [number, number | null, string] => [w[0] as number, number(w[1]), typeof w[2] === 'string' ? w[2] : '']);
  return words.map(([start, end, text], i) => {
    if (end !== null && end > start) return [start, end, text];
    let next: number | null = null;
    for (let k = i + 1; k < words.length && next === null; k++) if (words[k]![0] > start) next = words[k]![0];
    return [start, next ?? start + LAST_WORD_SECONDS, text];
  });
}

export function layoutLyrics(detail: Pick<SongDetail, 'lyrics' | 'words' | 'offsetMs' | 'estimated' | 'startSec'> | null): LyricsLayout {
  const text = detail?.lyrics?.trim() ?? '';
  const rawWords = Array.isArray(detail?.words) ? wordsWithEnds(detail!.words) : [];
  const offsetMs = number(detail?.offsetMs) ?? 0;
  const layout: LyricsLayout = {
    kind: 'none',
    lines: [],
    estimated: detail?.estimated === true,
    offset: offsetMs / 1000,
    startSec: number(detail?.startSec),
    words: [],
    wordStarts: new Float64Array(0),
    timedLines: [],
    lineStarts: new Float64Array(0),
  };
  if (!text && rawWords.length === 0) return layout;

  const rawLines = text ? text.split('\n') : [];
  const tagged = rawLines.length ? lrcLines(rawLines) : null;
  if (tagged) {
    layout.kind = 'lines';
    layout.lines = tagged;
  } else if (rawWords.length) {
    layout.kind = 'words';
    layout.lines = rawLines.length ? rawLines.map((l) => makeLine(l.trim())) : linesFromWords(rawWords);
    alignWords(layout.lines, rawWords);
    layout.lines.forEach((line, li) =>
      line.tokens.forEach((token, ti) => {
        if (token.start !== null && token.end !== null) layout.words.push({ start: token.start, end: token.end, line: li, token: ti });
      }),
    );
    layout.words.sort((a, b) => a.start - b.start || a.line - b.line || a.token - b.token);
    layout.wordStarts = Float64Array.from(layout.words, (w) => w.start);
    if (layout.words.length === 0) layout.kind = 'plain';
  } else {
    layout.kind = 'plain';
    layout.lines = rawLines.map((l) => makeLine(l.trim()));
  }

  if (layout.kind === 'words' || layout.kind === 'lines') {
    layout.timedLines = layout.lines.map((line, i) => (line.start !== null ? i : -1)).filter((i) => i !== -1);
    layout.timedLines.sort((a, b) => layout.lines[a]!.start! - layout.lines[b]!.start! || a - b);
    layout.lineStarts = Float64Array.from(layout.timedLines, (i) => layout.lines[i]!.start!);
  }
  return layout;
}

/** The lyrics as plain text, one line per line as laid out. */
export function plainText(layout: LyricsLayout): string {
  return layout.lines.map((line) => line.text).join('\n').trim();
}

/** The index of the last start at or before `t`, or -1. */
export function lastAtOrBefore(starts: Float64Array, t: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid]! <= t) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

export interface LyricsMoment {
  /** Index into `words` of the word being sung, or -1 between words. */
  word: number;
  /** Words before this index (in `words`) have been sung. */
  sungBefore: number;
  /** 0..1 through the current word. */
  progress: number;
  /** Index into `lines` of the current line, or -1 before the first. */
  line: number;
}

/** What is being sung at audio time `audioTime`. */
export function momentAt(layout: LyricsLayout, audioTime: number): LyricsMoment {
  const t = audioTime + layout.offset;
  let word = -1;
  let sungBefore = 0;
  let progress = 0;
  if (layout.words.length) {
    const last = lastAtOrBefore(layout.wordStarts, t);
    if (last !== -1) {
      const w = layout.words[last]!;
      if (t < w.end) {
        word = last;
        sungBefore = last;
        progress = w.end > w.start ? (t - w.start) / (w.end - w.start) : 1;
      } else {
        sungBefore = last + 1;
      }
    }
  }
  const lineAt = lastAtOrBefore(layout.lineStarts, t);
  return { word, sungBefore, progress, line: lineAt === -1 ? -1 : layout.timedLines[lineAt]! };
}

/** The audio time at which a line starts, or null for an untimed line. */
export function seekTimeOf(layout: LyricsLayout, line: number): number | null {
  const start = layout.lines[line]?.start;
  if (start === null || start === undefined) return null;
  // A hair past the start: media time bases round, and landing just before the line would show
  // the previous one.
  return Math.max(0, start - layout.offset + SEEK_PAST);
}

/** The first audio time after `audioTime` at which the moment changes (a word starts or ends, a
 *  line starts), or null when nothing changes any more: the follower sleeps until then. */
export function nextChangeAfter(layout: LyricsLayout, audioTime: number): number | null {
  const t = audioTime + layout.offset;
  let next = Infinity;
  const word = lastAtOrBefore(layout.wordStarts, t);
  const current = layout.words[word];
  if (current && current.end > t) next = current.end;
  const following = layout.words[word + 1];
  if (following) next = Math.min(next, following.start);
  const lineStart = layout.lineStarts[lastAtOrBefore(layout.lineStarts, t) + 1];
  if (lineStart !== undefined) next = Math.min(next, lineStart);
  return Number.isFinite(next) ? next - layout.offset : null;
}
