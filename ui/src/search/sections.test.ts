import { describe, expect, it } from 'vitest';
import { song } from '../test/songs';
import { parseQuery } from './search';
import { creditNames, matchingCredits, matchingEras, whyFound } from './sections';

const eras = [{ name: 'Velvet Debris' }, { name: 'Échos' }, { name: 'Glasshouse' }];

describe('search sections', () => {
  it.each([
    ['velvet', ['Velvet Debris']],
    ['velvt debris', ['Velvet Debris']],
    ['echos', ['Échos']],
    ['glass velvet', []],
  ])('eras for %j', (query, want) => {
    expect(matchingEras(eras, parseQuery(query)).map((e) => e.name)).toEqual(want);
  });

  it.each([
    { name: 'a producer', s: song({ id: 1, title: 'Afterglow', prod: 'Arlo Finch\u00b7Yuki Tan' }), query: 'yuki tan', why: 'produced by Yuki Tan' },
    { name: 'with a typo', s: song({ id: 1, title: 'Afterglow', prod: 'Yuki Tan' }), query: 'yuki tann', why: 'produced by Yuki Tan' },
    { name: 'an engineer, the title holding the other word', s: song({ id: 1, title: 'Harbor', eng: 'Ines Duarte\nTheo Kang' }), query: 'harbor duarte', why: 'engineered by Ines Duarte' },
    { name: 'the title holds every word', s: song({ id: 1, title: 'Yuki', prod: 'Yuki Tan' }), query: 'yuki', why: null },
  ])('says why: $name', ({ s, query, why }) => {
    expect(whyFound(s, parseQuery(query))).toBe(why);
  });

  it('lists the matching credited names by how many songs carry them', () => {
    const songs = [
      song({ id: 1, title: 'A', prod: 'Yuki Tan' }),
      song({ id: 2, title: 'B', prod: 'Yuki Tan & Sable' }),
      song({ id: 3, title: 'C', up: 'yuki.vault' }),
    ];
    expect(matchingCredits(songs, parseQuery('yuki'))).toEqual([
      { role: 'produced by', name: 'Yuki Tan', count: 2 },
      { role: 'uploaded by', name: 'yuki.vault', count: 1 },
    ]);
  });

  it('splits credit fields the way the catalog joins them', () => {
    expect(creditNames('Arlo Finch\u00b7Sable, M. Okafor\r\nDJ Harrow & Petra Vos / Lio')).toEqual(['Arlo Finch', 'Sable', 'M. Okafor', 'DJ Harrow', 'Petra Vos', 'Lio']);
  });
});
