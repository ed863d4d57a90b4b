import { describe, expect, it } from 'vitest';
import { song } from '../test/songs';
import { buildIndex, narrows, parseQuery, search } from './search';

const songs = [
  song({ id: 1, title: 'Harbor Lights', era: 'Glasshouse' }),
  song({ id: 2, title: 'Lights Out', author: 'Zephra & Sable' }),
  song({ id: 3, title: 'Afterglow', alt: ['Harbor Demo'], prod: 'Arlo Finch\u00b7Sable' }),
  song({ id: 4, title: 'Night Drive', era: 'Échos' }),
  song({ id: 5, title: 'Straße', eng: 'Ines Duarte' }),
  song({ id: 6, title: 'Floodlights' }),
];
const index = buildIndex(songs);
const ids = (query: string) => search(index, parseQuery(query)).map((i) => songs[i]!.id);

describe('search', () => {
  it.each([
    { query: 'lights', found: [2, 1, 6], why: 'title start, then word start, then inside a word' },
    { query: 'harbor', found: [1, 3], why: 'title before alternate title' },
    { query: 'ECHOS', found: [4], why: 'era, case and accents ignored' },
    { query: 'strasse', found: [5], why: 'letters that fold to two' },
    { query: 'sable', found: [2, 3], why: 'author and credits' },
    { query: 'duarte', found: [5], why: 'engineers are credits' },
    { query: 'night glass', found: [], why: 'every word must match' },
    { query: 'harbor glasshouse', found: [1], why: 'words may match different fields' },
    { query: '   ', found: [], why: 'a blank query finds nothing' },
  ])('$query: $why', ({ query, found }) => {
    expect(ids(query)).toEqual(found);
  });

  it('does not match across two fields', () => {
    // "lights" ends the title and "glass" starts the era: "sglass" spans the seam.
    expect(ids('sglass')).toEqual([]);
  });

  it('narrowing searches within the previous results and gives the same answer', () => {
    const wide = parseQuery('li');
    const narrow = parseQuery('lig out');
    expect(narrows(wide, narrow)).toBe(true);
    const within = search(index, wide);
    expect(search(index, narrow, within)).toEqual(search(index, narrow));
  });

  it.each([
    ['lig', 'light', true],
    ['light', 'lig', false],
    ['harbor', 'harbor lights', true],
    ['harbor lights', 'harbor', false],
    ['', 'x', false],
  ])('%j narrows to %j: %s', (a, b, expected) => {
    expect(narrows(parseQuery(a), parseQuery(b))).toBe(expected);
  });
});
