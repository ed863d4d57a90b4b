import { describe, expect, it } from 'vitest';
import { layoutLyrics } from '../lyrics/timing';
import { currentLyricLine, LinePacer } from './lyricLine';

// Line one 10-12 s, line two 13-15 s, line three after a 15 s gap at 30-31 s.
const layout = layoutLyrics({
  lyrics: 'one a\ntwo b\nthree c',
  words: [[10, 11, 'one'], [11, 12, 'a'], [13, 14, 'two'], [14, 15, 'b'], [30, 30.5, 'three'], [30.5, 31, 'c']],
  offsetMs: 0,
  estimated: false,
  startSec: null,
});

describe('lyric line for discord', () => {
  it.each([
    [5, null],
    [10.5, 'one a'],
    [12.5, 'one a'],
    [14, 'two b'],
    [16, null],
    [30.2, 'three c'],
    [33, 'three c'],
  ])('at %d s shows %s', (t, line) => {
    expect(currentLyricLine(layout, t, 38)).toBe(line);
  });

  it('shows the artist after the last line when more than a gap is left', () => {
    expect(currentLyricLine(layout, 33, 60)).toBeNull();
  });

  it('shows nothing for lyrics without timing', () => {
    expect(currentLyricLine(layoutLyrics({ lyrics: 'plain', words: null, offsetMs: 0, estimated: false, startSec: null }), 3, 60)).toBeNull();
  });

  it('lets at most 5 line changes through in 20 s, then the latest', () => {
    const pacer = new LinePacer();
    const shown: Array<string | null> = [];
    // A line a second for 30 s.
    for (let s = 0; s < 30; s++) shown.push(pacer.step(s * 1000, `line ${s}`, false));
    const changes = shown.filter((line, i) => line !== (i ? shown[i - 1] : null));
    expect(changes).toEqual(['line 0', 'line 1', 'line 2', 'line 3', 'line 4', 'line 20', 'line 21', 'line 22', 'line 23', 'line 24']);
    for (let from = 0; from < 30; from++) {
      const inWindow = shown.slice(from, from + 20).filter((line, i) => line !== (from + i ? shown[from + i - 1] : null));
      expect(inWindow.length).toBeLessThanOrEqual(5);
    }
    expect(pacer.nextAllowed(29000)).toBe(40000);
  });

  it('shows a seek\'s line at once, uncounted', () => {
    const pacer = new LinePacer(1, 20000);
    expect(pacer.step(0, 'a', false)).toBe('a');
    expect(pacer.step(1000, 'b', false)).toBe('a');
    expect(pacer.step(2000, 'c', true)).toBe('c');
    expect(pacer.step(21000, 'd', false)).toBe('d');
  });
});
