import { describe, expect, it } from 'vitest';
import { song } from '../test/songs';
import { buildEras, eraSlug } from './eras';

describe('eras', () => {
  it('orders eras oldest first by where their songs sit in the newest-first catalog', () => {
    const songs = [
      song({ id: 9, era: 'New', img: 'covers/new.png' }),
      song({ id: 8, era: 'New', img: 'art/8.jpg' }),
      song({ id: 7, era: 'New', img: 'covers/new.png', dur: 60 }),
      song({ id: 6, era: 'Old', img: null }),
      song({ id: 1, era: null }),
      // A song added late to the old era does not make it new.
      song({ id: 10, era: 'Old' }),
      song({ id: 5, era: 'Old' }),
    ];
    songs.unshift(songs.splice(5, 1)[0]!);
    const eras = buildEras(songs);
    expect(eras.map((e) => [e.name, e.rank, e.count, e.img])).toEqual([
      ['Old', 0, 3, null],
      ['New', 1, 3, 'covers/new.png'],
    ]);
    expect(eras[1]!.seconds).toBe(180 + 180 + 60);
  });

  it.each([
    ['Afterhours Vol. 1', 'afterhours-vol-1'],
    ['Échos', 'echos'],
    [' Zenith  Tapes ', 'zenith-tapes'],
  ])('%s has the file name %s', (name, slug) => {
    expect(eraSlug(name)).toBe(slug);
  });
});
