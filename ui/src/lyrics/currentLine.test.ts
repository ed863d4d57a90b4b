import { describe, expect, it } from 'vitest';
import { lineTextAt } from './currentLine';
import { layoutLyrics } from './timing';

const detail = (lyrics: string | null, words: Array<[number, number, string]> | null) => ({ lyrics, words, offsetMs: 0, estimated: false, startSec: null });
const timed = layoutLyrics(detail('Glass river\n\nquiet north', [[1.0, 1.4, 'Glass'], [1.5, 2.0, 'river'], [3.0, 3.5, 'quiet'], [3.6, 4.4, 'north']]));

describe('the current lyric line', () => {
  it.each([
    ['before the first line', 0.2, ''],
    ['in the first line', 1.2, 'Glass river'],
    ['between its words', 1.45, 'Glass river'],
    ['after its last word, before the next line', 2.5, 'Glass river'],
    ['the second line', 3.7, 'quiet north'],
    ['long after the end', 99, 'quiet north'],
  ])('%s', (_, t, want) => {
    expect(lineTextAt(timed, t)).toBe(want);
  });

  it('untimed lyrics have no current line', () => {
    expect(lineTextAt(layoutLyrics(detail('just words', null)), 5)).toBeNull();
    expect(lineTextAt(layoutLyrics(null), 5)).toBeNull();
  });
});
