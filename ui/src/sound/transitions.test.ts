import { describe, expect, it } from 'vitest';
import { chooseTransition, fadeCurve, isEraSuccessor, type TransitionFacts } from './transitions';

const facts = (over: Partial<TransitionFacts>): TransitionFacts => ({
  eraSuccessor: false, crossfade: 0, rule: 'catalog', currentLength: 200, nextLength: 200, ...over,
});

describe('chooseTransition', () => {
  it.each([
    { name: 'crossfade off joins', f: facts({}), want: { kind: 'gapless' } },
    { name: 'era successor joins, never faded', f: facts({ eraSuccessor: true, crossfade: 5 }), want: { kind: 'gapless' } },
    { name: 'other songs crossfade', f: facts({ crossfade: 5 }), want: { kind: 'crossfade', seconds: 5 } },
    { name: '"always" fades era successors too', f: facts({ eraSuccessor: true, crossfade: 5, rule: 'always' }), want: { kind: 'crossfade', seconds: 5 } },
    { name: 'short current song not faded', f: facts({ crossfade: 5, currentLength: 9.9 }), want: { kind: 'gapless' } },
    { name: 'short next song not faded', f: facts({ crossfade: 5, nextLength: 9 }), want: { kind: 'gapless' } },
    { name: 'exactly twice the fade is faded', f: facts({ crossfade: 5, currentLength: 10, nextLength: 10 }), want: { kind: 'crossfade', seconds: 5 } },
    { name: 'unknown length not faded', f: facts({ crossfade: 3, nextLength: 0 }), want: { kind: 'gapless' } },
    { name: 'fade capped at 12 s', f: facts({ crossfade: 40, currentLength: 100, nextLength: 100 }), want: { kind: 'crossfade', seconds: 12 } },
  ])('$name', ({ f, want }) => {
    expect(chooseTransition(f)).toEqual(want);
  });
});

describe('isEraSuccessor', () => {
  const songs = [
    { id: 1, era: 'A' }, { id: 2, era: 'B' }, { id: 3, era: 'A' }, { id: 4, era: null }, { id: 5, era: null }, { id: 6, era: 'A' },
  ];
  const positionOf = new Map(songs.map((s, i) => [s.id, i]));
  const song = (id: number) => songs.find((s) => s.id === id)!;
  it.each([
    { name: 'next of the era, others between', a: 1, b: 3, want: true },
    { name: 'skipping one of the era', a: 1, b: 6, want: false },
    { name: 'backwards', a: 3, b: 1, want: false },
    { name: 'other era', a: 1, b: 2, want: false },
    { name: 'no era', a: 4, b: 5, want: false },
    { name: 'itself (repeat one)', a: 6, b: 6, want: false },
  ])('$name', ({ a, b, want }) => {
    expect(isEraSuccessor(songs, positionOf, song(a), song(b))).toBe(want);
  });
});

describe('fadeCurve', () => {
  it('keeps the summed power at one', () => {
    const fadeIn = fadeCurve(64, 'in');
    const fadeOut = fadeCurve(64, 'out');
    expect(fadeIn[0]).toBe(0);
    expect(fadeOut[0]).toBe(1);
    expect(fadeIn[63]).toBeCloseTo(1, 6);
    expect(fadeOut[63]).toBeCloseTo(0, 6);
    for (let i = 0; i < 64; i++) expect(fadeIn[i]! ** 2 + fadeOut[i]! ** 2).toBeCloseTo(1, 5);
    // At the middle both play at -3 dB.
    expect(fadeCurve(3, 'in')[1]).toBeCloseTo(Math.SQRT1_2, 6);
  });
});
