import { describe, expect, it } from 'vitest';
import { BANDS, bandResponseDb, FLAT, readEqualizer, readPresets, responseDb, responsePath } from './equalizer';

describe('readEqualizer', () => {
  it.each([
    { name: 'missing', value: undefined, want: FLAT },
    { name: 'a list', value: [1, 2], want: FLAT },
    { name: 'clamped and rounded', value: { preamp: -30, bands: [20, -0.26, 3.3] }, want: { preamp: -12, bands: [12, -0.5, 3.5, 0, 0, 0, 0, 0, 0, 0] } },
    { name: 'broken values flat', value: { preamp: 'x', bands: [null, Infinity, 2] }, want: { preamp: 0, bands: [0, 0, 2, 0, 0, 0, 0, 0, 0, 0] } },
  ])('$name', ({ value, want }) => {
    expect(readEqualizer(value)).toEqual(want);
  });

  it('keeps named presets only', () => {
    expect(readPresets([{ name: ' mine ', preamp: 1, bands: [] }, { name: '', bands: [] }, 'x', null]).map((p) => p.name)).toEqual(['mine']);
  });
});

describe('response', () => {
  const boosted = (i: number, db: number) => ({ preamp: 0, bands: BANDS.map((_, j) => (j === i ? db : 0)) });

  it('a band gives its gain at its centre and little two octaves away', () => {
    expect(bandResponseDb(1000, 6, 1000)).toBeCloseTo(6, 6);
    expect(Math.abs(bandResponseDb(1000, 6, 4000))).toBeLessThan(1);
    expect(Math.abs(bandResponseDb(1000, 6, 250))).toBeLessThan(1);
    expect(responseDb(boosted(5, 6), 1000)).toBeCloseTo(6, 6);
  });

  it('adds the preamp everywhere and is flat when flat', () => {
    expect(responseDb({ preamp: -3, bands: FLAT.bands }, 440)).toBeCloseTo(-3, 9);
    expect(responsePath(FLAT, 100, 40).split(' L').every((p) => p.endsWith(' 20.0'))).toBe(true);
  });
});
