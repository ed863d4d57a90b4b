import { describe, expect, it } from 'vitest';
import { alignWords, layoutLyrics, momentAt, nextChangeAfter, SEEK_PAST, seekTimeOf, type LyricLine } from './timing';

type Words = Array<[number, number, string]>;
const detail = (lyrics: string | null, words: Words | null, offsetMs = 0, startSec: number | null = null) => ({
  lyrics, words, offsetMs, estimated: false, startSec,
});

const WORDS: Words = [
  [1.0, 1.4, 'Glass'], [1.5, 2.0, 'river'],
  [3.0, 3.5, 'quiet'], [3.6, 4.4, 'north'],
];

describe('lyrics layout', () => {
  it('lays word timings onto the lines and times the lines from their words', () => {
    const layout = layoutLyrics(detail('Glass river\n\nquiet north', WORDS));
    expect(layout.kind).toBe('words');
    expect(layout.lines.map((l) => [l.text, l.start, l.end])).toEqual([
      ['Glass river', 1.0, 2.0],
      ['', null, null],
      ['quiet north', 3.0, 4.4],
    ]);
    expect(layout.timedLines).toEqual([0, 2]);
  });

  it.each([
    ['LRC time tags', '[00:01.50]first line\n[00:04.00]second\n[ar:Zephra]', 'lines', ['first line', 'second']],
    ['plain text', 'just\nwords', 'plain', ['just', 'words']],
    ['nothing', null, 'none', []],
  ])('%s', (_, lyrics, kind, texts) => {
    const layout = layoutLyrics(detail(lyrics, null));
    expect(layout.kind).toBe(kind);
    expect(layout.lines.map((l) => l.text)).toEqual(texts);
  });

  it('builds lines from the words alone when there is no text, breaking at pauses', () => {
    const layout = layoutLyrics(detail(null, WORDS));
    expect(layout.lines.map((l) => l.text)).toEqual(['Glass river', 'quiet north']);
  });
});

describe('aligning words', () => {
  const align = (text: string, words: Words) => {
    const lines: LyricLine[] = [{ text, start: null, end: null, tokens: text.split(' ').map((t) => ({ text: t, space: ' ', start: null, end: null })) }];
    alignWords(lines, words);
    return lines[0]!.tokens.map((t) => t.start);
  };
  it.each<{ name: string; text: string; words: Words; starts: Array<number | null> }>([
    { name: 'punctuation and case differ', text: 'Oh, river!', words: [[1, 2, 'oh'], [2, 3, 'River']], starts: [1, 2] },
    { name: 'a lyric word lacks a timing', text: 'a b c d', words: [[1, 2, 'a'], [3, 4, 'c'], [4, 5, 'd']], starts: [1, null, 3, 4] },
    { name: 'a timing word lacks a lyric', text: 'a c d', words: [[1, 2, 'a'], [2, 3, 'uh'], [3, 4, 'c'], [4, 5, 'd']], starts: [1, 3, 4] },
    { name: 'a word whose text was lost keeps its place', text: 'a b c', words: [[1, 2, 'a'], [2, 3, ''], [3, 4, 'c']], starts: [1, 2, 3] },
    { name: 'spelled differently', text: 'colour me', words: [[1, 2, 'color'], [2, 3, 'me']], starts: [1, 2] },
    { name: 'accents', text: 'Café déjà', words: [[1, 2, 'cafe'], [2, 3, 'deja']], starts: [1, 2] },
  ])('$name', ({ text, words, starts }) => {
    expect(align(text, words)).toEqual(starts);
  });
});

describe('the moment in the song', () => {
  const layout = layoutLyrics(detail('Glass river\nquiet north', WORDS));
  it.each([
    { t: 0.5, word: -1, sung: 0, line: -1, why: 'before the first word' },
    { t: 1.0, word: 0, sung: 0, line: 0, why: 'at the first word' },
    { t: 1.45, word: -1, sung: 1, line: 0, why: 'between words' },
    { t: 1.75, word: 1, sung: 1, line: 0, why: 'inside the second word' },
    { t: 2.5, word: -1, sung: 2, line: 0, why: 'the line stays until the next begins' },
    { t: 3.7, word: 3, sung: 3, line: 1, why: 'second line' },
    { t: 99, word: -1, sung: 4, line: 1, why: 'after the end' },
  ])('$t s: $why', ({ t, word, sung, line }) => {
    const m = momentAt(layout, t);
    expect([m.word, m.sungBefore, m.line]).toEqual([word, sung, line]);
  });

  it('reports progress through the word', () => {
    expect(momentAt(layout, 1.75).progress).toBeCloseTo(0.5);
  });

  it('applies the offset: a positive offset shows lyrics sooner', () => {
    const early = layoutLyrics(detail('Glass river\nquiet north', WORDS, 500));
    expect(momentAt(early, 0.5).word).toBe(0);
    expect(seekTimeOf(early, 1)).toBeCloseTo(2.5 + SEEK_PAST);
    const late = layoutLyrics(detail('Glass river\nquiet north', WORDS, -1000));
    expect(momentAt(late, 1.5).word).toBe(-1);
    expect(momentAt(late, 2.0).word).toBe(0);
  });

  it('seeking to a line lands on that line', () => {
    for (const line of layout.timedLines) {
      expect(momentAt(layout, seekTimeOf(layout, line)!).line).toBe(line);
    }
    expect(seekTimeOf(layoutLyrics(detail('plain', null)), 0)).toBeNull();
  });
});

describe('timing edge cases', () => {
  it.each([
    { name: 'no end', words: [[1, null, 'a'], [2.5, 3, 'b']], ends: [2.5, 3] },
    { name: 'an end before the start', words: [[1, 0.5, 'a'], [2, 3, 'b']], ends: [2, 3] },
    { name: 'the last word without an end', words: [[1, 2, 'a'], [4, null, 'b']], ends: [2, 5.5] },
    { name: 'a run of words without ends', words: [[1, null, 'a'], [2, null, 'b'], [3, 4, 'c']], ends: [2, 3, 4] },
  ])('a word with $name lights until the next one starts', ({ words, ends }) => {
    const layout = layoutLyrics(detail(null, words as unknown as Words));
    expect(layout.words.map((w) => w.end)).toEqual(ends);
    expect(momentAt(layout, 1.9).word).toBe(0);
  });

  it('keeps the current line marked through the gaps between its words and before the next line', () => {
    const layout = layoutLyrics(detail('Glass river\nquiet north', WORDS));
    for (const [t, line] of [[1.45, 0], [2.5, 0], [2.99, 0], [3.0, 1], [9, 1], [0.5, -1]] as const) {
      expect(momentAt(layout, t).line).toBe(line);
    }
    expect(momentAt(layout, 2.5).word).toBe(-1);
  });
});

describe('the next change of the moment', () => {
  const layout = layoutLyrics(detail('Glass river\n\nquiet north', WORDS));

  it.each([
    ['before the first word: its start', 0, 1.0],
    ['inside a word: its end', 1.2, 1.4],
    ['between words of a line: the next word', 1.45, 1.5],
    ['at a word start exactly: that word ends', 1.5, 2.0],
    ['between lines: the next line and its word', 2.5, 3.0],
    ['after the last word: nothing more', 5, null],
  ])('%s', (_, at, next) => {
    expect(nextChangeAfter(layout, at)).toBe(next);
  });

  it('keeps to audio time when the lyrics carry an offset', () => {
    const shifted = layoutLyrics(detail('Glass river\n\nquiet north', WORDS, 500));
    // Shown half a second early: the first word starts at 0.5 s of audio, and is sung then.
    const next = nextChangeAfter(shifted, 0.2)!;
    expect(next).toBeCloseTo(0.5);
    expect(momentAt(shifted, 0.2).word).toBe(-1);
    expect(momentAt(shifted, next + 1e-9).word).toBe(0);
  });
});
