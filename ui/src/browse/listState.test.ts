import { describe, expect, it } from 'vitest';
import { makeCatalog } from '../catalog/catalog';
import { song } from '../test/songs';
import { listPositions, orderMatches } from './listState';

const data = makeCatalog(
  [
    song({ id: 1, title: 'b', cat: 'released', lyr: true, wt: true, plays: 5 }),
    song({ id: 2, title: 'a', cat: 'unreleased', lyr: true, plays: 9 }),
    song({ id: 3, title: 'c', cat: 'released', plays: 1 }),
    song({ id: 4, title: 'd', cat: 'released', lyr: true, wt: true, plays: 7 }),
  ],
  1,
  0,
);
const ids = (positions: ArrayLike<number>) => Array.from(positions, (p) => data.songs[p]!.id);
const none = { lyrics: false, wordTimed: false };

describe('the songs a list shows', () => {
  it.each([
    { name: 'a category in catalog order', belongs: (s: { cat: string }) => s.cat === 'released', filters: none, want: [1, 3, 4] },
    { name: 'with lyrics only', belongs: null, filters: { lyrics: true, wordTimed: false }, want: [1, 2, 4] },
    { name: 'word-timed in a category', belongs: (s: { cat: string }) => s.cat === 'released', filters: { lyrics: false, wordTimed: true }, want: [1, 4] },
    { name: 'saved only', belongs: null, filters: { lyrics: false, wordTimed: false, saved: (s: { id: number }) => s.id === 3 || s.id === 4 }, want: [3, 4] },
  ])('$name', ({ belongs, filters, want }) => {
    expect(ids(listPositions(data, belongs, { key: 'newest', dir: 'desc' }, filters))).toEqual(want);
  });

  it('sorts before it filters, so the order holds', () => {
    expect(ids(listPositions(data, null, { key: 'plays', dir: 'desc' }, { lyrics: true, wordTimed: false }))).toEqual([2, 4, 1]);
  });

  it('keeps search matches best first unless a column is chosen', () => {
    const matches = [3, 0, 1]; // positions, best first
    expect(ids(orderMatches(data, matches, null, none))).toEqual([4, 1, 2]);
    expect(ids(orderMatches(data, matches, { key: 'title', dir: 'asc' }, none))).toEqual([2, 1, 4]);
    expect(ids(orderMatches(data, matches, null, { lyrics: false, wordTimed: true }))).toEqual([4, 1]);
  });
});
