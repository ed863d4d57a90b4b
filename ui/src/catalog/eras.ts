// The eras as the catalog shows them: every distinct era name with its songs, its cover (the one
// most of its songs carry) and its place in time.

import type { Song } from './song';
import { lengthSeconds } from '../shared/format';

export interface Era {
  name: string;
  /** The era's name in file-name form: lower case, accents dropped, words joined by hyphens. */
  slug: string;
  count: number;
  /** The `img` most of its songs have, or null. */
  img: string | null;
  /** 0 for the oldest era. */
  rank: number;
  /** Total length of its songs in seconds. */
  seconds: number;
}

export function eraSlug(name: string): string {
  return name
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/**
 * The catalog lists newest first, so an era's place in time is the mean catalog position of its
 * songs: the larger it is, the older the era. A mean is steady against a few songs added late.
 */
export function buildEras(songs: readonly Song[]): Era[] {
  interface Acc { count: number; positionSum: number; seconds: number; covers: Map<string, number> }
  const byName = new Map<string, Acc>();
  songs.forEach((song, position) => {
    if (!song.era) return;
    let acc = byName.get(song.era);
    if (!acc) {
      acc = { count: 0, positionSum: 0, seconds: 0, covers: new Map() };
      byName.set(song.era, acc);
    }
    acc.count++;
    acc.positionSum += position;
    acc.seconds += lengthSeconds(song.dur, song.len) ?? 0;
    if (song.img) acc.covers.set(song.img, (acc.covers.get(song.img) ?? 0) + 1);
  });
  const eras = [...byName.entries()].map(([name, acc]) => {
    let img: string | null = null;
    let best = 0;
    for (const [cover, n] of acc.covers) if (n > best) [img, best] = [cover, n];
    return { name, slug: eraSlug(name), count: acc.count, img, seconds: acc.seconds, rank: 0, mean: acc.positionSum / acc.count };
  });
  eras.sort((a, b) => b.mean - a.mean || (a.name < b.name ? -1 : 1));
  return eras.map(({ mean: _mean, ...era }, rank) => ({ ...era, rank }));
}

export function eraRankMap(eras: readonly Era[]): Map<string, number> {
  return new Map(eras.map((era) => [era.name, era.rank]));
}
