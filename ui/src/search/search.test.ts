import { describe, expect, it } from 'vitest';
import { song } from '../test/songs';
import { allowedErrors, buildIndex, emptyIndex, extendIndex, narrows, parseQuery, search, searchAll, typoDistance } from './search';

const songs = [
  song({ id: 1, title: 'Harbor Lights', era: 'Glasshouse' }),
  song({ id: 2, title: 'Lights Out', author: 'Zephra & Sable' }),
  song({ id: 3, title: 'Afterglow', alt: ['Harbor Demo'], prod: 'Arlo Finch\u00b7Sable' }),
  song({ id: 4, title: 'Night Drive', era: 'Échos' }),
  song({ id: 5, title: 'Straße', eng: 'Ines Duarte' }),
  song({ id: 6, title: 'Floodlights' }),
  song({ id: 7, title: 'Velvet Harbor', era: 'Velvet Debris' }),
  song({ id: 8, title: 'Harbour', prod: 'Yuki Tan' }),
];
const index = buildIndex(songs);
const ids = (query: string) => search(index, parseQuery(query)).map((i) => songs[i]!.id);

describe('search', () => {
  it.each([
    { query: 'lights', found: [2, 1, 6], why: 'title start, then word start, then inside a word' },
    { query: 'harbor', found: [1, 7, 3, 8], why: 'title start, word start, alternate title, then one letter off' },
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

  it.each([
    { query: 'velvt harbr', found: [7], why: 'a letter missing in each word' },
    { query: 'harbr', found: [1, 7, 8, 3], why: 'one word: titles first, then catalog order' },
    { query: 'night', found: [4], why: 'the first letter must be right' },
    { query: 'vlevet', found: [7], why: 'two letters swapped' },
    { query: 'harbr lig', found: [1], why: 'a typo and the start of a word' },
    { query: 'yukki tan', found: [8], why: 'credits forgive too' },
    { query: 'lihgts', found: [1, 2], why: 'a swap; inside a word is no start' },
    { query: 'ehcos', found: [4], why: 'a swap of the first two letters' },
    { query: 'nihgt', found: [4], why: 'short words forgive one error' },
    { query: 'nithg', found: [], why: 'two errors are too many for five letters' },
    { query: 'floodlihgst', found: [6], why: 'long words forgive two' },
    { query: 'lgt', found: [], why: 'three letters must be exact' },
  ])('forgives $query: $why', ({ query, found }) => {
    expect(ids(query)).toEqual(found);
  });

  it('ranks every exact match above the forgiven ones', () => {
    const { results, exact } = searchAll(index, parseQuery('harbor'));
    expect(exact).toBe(3);
    expect(results.slice(exact).map((i) => songs[i]!.id)).toEqual([8]);
  });

  it.each([
    ['velvt', 'velvet', 2, 1],
    ['harbr', 'harbor', 2, 1],
    ['hrab', 'harbor', 1, 1],
    ['velvet', 'velvet', 2, 0],
    ['abcdef', 'uvwxyz', 2, 3],
    ['abcd', 'ab', 1, 2],
    ['abc', 'ab', 1, 1],
    ['harbr', 'harrow', 1, 2],
    ['vlev', 'velvet', 1, 1],
  ])('%s to %s within %i: %i', (word, token, max, want) => {
    expect(typoDistance(word, token, max)).toBe(want);
  });

  it.each([[3, 0], [4, 1], [6, 1], [7, 2], [12, 2]])('%i letters forgive %i errors', (length, errors) => {
    expect(allowedErrors(length)).toBe(errors);
  });

  it('does not match across two fields', () => {
    // "lights" ends the title and "glass" starts the era: "sglass" spans the seam.
    expect(ids('sglass')).toEqual([]);
  });

  it('finds near words of songs indexed after an earlier search', () => {
    // The index grows in slices while the listener may already type: what a word was near must
    // be looked for again once more songs are in.
    const growing = emptyIndex();
    extendIndex(growing, songs, 0, 4);
    expect(search(growing, parseQuery('velvt')).map((i) => songs[i]!.id)).toEqual([]);
    extendIndex(growing, songs, 4, songs.length);
    expect(search(growing, parseQuery('velvt')).map((i) => songs[i]!.id)).toEqual([7]);
  });

  it('forgives the same way whichever way the first letters go', () => {
    // A swap of the first two letters looks in another first letter's words; the marks keep the
    // catalog's order of words either way.
    const swapped = searchAll(index, parseQuery('ahrbor lihgts'));
    expect(swapped.results.map((i) => songs[i]!.id)).toEqual([1]);
    expect(swapped.nearWords).toEqual(['harbor', 'lights']);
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
