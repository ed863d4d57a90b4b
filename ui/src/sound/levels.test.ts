import { describe, expect, it } from 'vitest';
import { parseMeasured, songGain } from './levels';
import { dbToGain } from './loudness';

describe('parseMeasured', () => {
  it('reads the cache, silence as no loudness, and skips what is no song', () => {
    const got = parseMeasured('{"12":{"lufs":-9.5,"peak":-0.3},"-4":{"lufs":null,"peak":null},"x":{"lufs":1},"0":{}}');
    expect([...got.keys()]).toEqual([12, -4]);
    expect(got.get(-4)).toEqual({ integrated: -Infinity, peak: -Infinity });
    expect(parseMeasured('not json').size).toBe(0);
  });
});

describe('songGain', () => {
  const known = new Map([
    [1, { integrated: -20, peak: -12 }],
    [2, { integrated: -8, peak: -1 }],
    [3, { integrated: -11, peak: -2 }],
  ]);
  const eraOf = (id: number) => (id === 3 ? 'B' : 'A');
  it.each([
    { name: 'off leaves every song', mode: 'off' as const, id: 9, db: 0 },
    { name: 'unmeasured keeps its level', mode: 'song' as const, id: 9, db: null },
    { name: 'per song', mode: 'song' as const, id: 1, db: 6 },
    // Era A as a whole: the power mean of -20 and -8 LUFS is -10.74; song 1 keeps its 12 dB below song 2.
    { name: 'per era', mode: 'era' as const, id: 1, db: -14 + 10.744 },
    { name: 'an era of one is its song', mode: 'era' as const, id: 3, db: -3 },
  ])('$name', ({ mode, id, db }) => {
    const gain = songGain(id, eraOf, mode, -14, known);
    if (db === null) expect(gain).toBeNull();
    else expect(gain).toBeCloseTo(dbToGain(db), 3);
  });
});
