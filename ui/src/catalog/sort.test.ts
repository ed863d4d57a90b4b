import { describe, expect, it } from 'vitest';
import { song } from '../test/songs';
import { nextOrder, sortPositions, titleKey, type SortOrder } from './sort';

// Catalog order is newest first: position 0 is the newest song.
const songs = [
  song({ id: 10, title: 'beta', era: 'B', plays: 5, dur: 200 }),
  song({ id: 11, title: 'Alpha', era: 'A', plays: 50, dur: 0 }),
  song({ id: 12, title: 'Échelle', era: null, plays: 5, dur: 90 }),
  song({ id: 13, title: 'alpha', era: 'B', plays: 0, dur: 300 }),
];
const eraRank = new Map([
  ['A', 0],
  ['B', 1],
]);
const order = (o: SortOrder) => Array.from(sortPositions(songs, o, eraRank), (i) => songs[i]!.id);

describe('sorting', () => {
  it.each<{ o: SortOrder; ids: number[] }>([
    { o: { key: 'newest', dir: 'desc' }, ids: [10, 11, 12, 13] },
    { o: { key: 'newest', dir: 'asc' }, ids: [13, 12, 11, 10] },
    { o: { key: 'title', dir: 'asc' }, ids: [11, 13, 10, 12] },
    { o: { key: 'title', dir: 'desc' }, ids: [12, 10, 11, 13] },
    { o: { key: 'era', dir: 'asc' }, ids: [11, 10, 13, 12] },
    { o: { key: 'era', dir: 'desc' }, ids: [10, 13, 11, 12] },
    { o: { key: 'plays', dir: 'desc' }, ids: [11, 10, 12, 13] },
    { o: { key: 'plays', dir: 'asc' }, ids: [13, 10, 12, 11] },
    { o: { key: 'length', dir: 'desc' }, ids: [13, 10, 12, 11] },
    { o: { key: 'length', dir: 'asc' }, ids: [12, 10, 13, 11] },
  ])('$o.key $o.dir (ties in catalog order, missing values last)', ({ o, ids }) => {
    expect(order(o)).toEqual(ids);
  });

  it('a second click on a column reverses it; another column starts in its own direction', () => {
    expect(nextOrder({ key: 'plays', dir: 'desc' }, 'plays')).toEqual({ key: 'plays', dir: 'asc' });
    expect(nextOrder({ key: 'plays', dir: 'asc' }, 'title')).toEqual({ key: 'title', dir: 'asc' });
    expect(nextOrder({ key: 'title', dir: 'asc' }, 'newest')).toEqual({ key: 'newest', dir: 'desc' });
  });
});

describe('title keys', () => {
  it.each([
    ['(Intro) Harbor', 'intro) harbor'],
    ['💿 Disc Two', 'disc two'],
    ['"Quoted"', 'quoted"'],
    ['Échos', 'echos'],
    ['...', '...'],
  ])('%s sorts as %s', (title, key) => {
    expect(titleKey(title)).toBe(key);
  });
});
