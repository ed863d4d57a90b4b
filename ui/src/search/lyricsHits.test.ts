import { describe, expect, it } from 'vitest';
import type { SongDetail } from '../catalog/song';
import { hitTarget, markedParts, parseHits, type LyricsHit } from './lyricsHits';

const hit = (over: Partial<LyricsHit> = {}): LyricsHit => ({ id: 7, line: 1, text: 'a b', start: null, words: [0, 0], ...over });
const detail = (over: Partial<SongDetail>) => ({ lyrics: 'one two\n\nthree four\nfive', words: null, offsetMs: 0, estimated: false, startSec: null, ...over }) as unknown as SongDetail;

describe('lyrics hits', () => {
  it('keeps only well-formed hits', () => {
    const json = JSON.stringify([
      { id: 1, line: 0, text: 'x', start: 1.5, words: [0, 0] },
      { id: 2, line: 0, text: 'x', start: null, words: [0, 0] },
      { id: 3, line: -1, text: 'x', start: 1, words: [0, 0] },
      { id: 4, line: 0, text: 'x', start: 1, words: [2, 1] },
      { id: 5, line: 0, text: 7, start: 1, words: [0, 0] },
    ]);
    expect(parseHits(json).map((h) => [h.id, h.start])).toEqual([[1, 1.5], [2, null]]);
    expect(parseHits('not json')).toEqual([]);
    expect(parseHits('{"id":1}')).toEqual([]);
  });

  it.each([
    ['Hello darkness, my old friend', 1, 2, ['Hello ', '*darkness, my', ' old friend']],
    ['  lead  spaces ', 0, 0, ['  ', '*lead', '  spaces ']],
    ['夜に駆ける', 0, 0, ['*夜に駆ける']],
    ['one two', 5, 6, ['one two']],
  ])('marks %s words %i-%i', (text, first, last, parts) => {
    expect(markedParts(text, first, last).map((p) => (p.marked ? `*${p.text}` : p.text))).toEqual(parts);
  });

  it('goes to the word, the line time, an estimate or the page', () => {
    expect(hitTarget(hit({ start: 12.5 }), null, 0)).toEqual({ kind: 'play', at: 12.5 });
    expect(hitTarget(hit(), null, 200)).toEqual({ kind: 'page', line: 1 });
    const lrc = detail({ lyrics: '[00:10.00]one two\n[00:20.00]three four', offsetMs: 500 });
    expect(hitTarget(hit({ line: 1 }), lrc, 200)).toEqual({ kind: 'play', at: 19.52 });
    // Lines with words: 0, 2, 3; line 2 is the second of three between 20 s and 200 s.
    expect(hitTarget(hit({ line: 2 }), detail({ startSec: 20 }), 200)).toEqual({ kind: 'play', at: 80 });
    expect(hitTarget(hit({ line: 2 }), detail({}), 200)).toEqual({ kind: 'page', line: 2 });
  });
});
