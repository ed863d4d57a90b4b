// Orders of the song list. Every order is a permutation of catalog positions; the catalog's own
// order (newest first) breaks ties, and songs without the sorted value come last either way.

import type { Song } from './song';
import { lengthSeconds } from '../shared/format';
import { fold } from '../shared/text';

export type SortKey = 'newest' | 'title' | 'era' | 'plays' | 'length';
export type SortDir = 'asc' | 'desc';

export interface SortOrder {
  key: SortKey;
  dir: SortDir;
}

/** The direction a column sorts in when first chosen. */
export const FIRST_DIR: Record<SortKey, SortDir> = {
  newest: 'desc',
  title: 'asc',
  era: 'asc',
  plays: 'desc',
  length: 'desc',
};

export function nextOrder(current: SortOrder, key: SortKey): SortOrder {
  if (current.key !== key) return { key, dir: FIRST_DIR[key] };
  return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
}

/** Era positions in time order (oldest first) for sorting by era. */
export type EraRank = ReadonlyMap<string, number>;

/** Titles sort by their first letter or digit: "(Intro)" files under i, "💿 Disc Two" under d. */
export function titleKey(title: string): string {
  const folded = fold(title).trim();
  return folded.replace(/^[^\p{L}\p{N}]+/u, '') || folded;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sortPositions(songs: readonly Song[], order: SortOrder, eraRank: EraRank): Int32Array {
  const n = songs.length;
  const positions = new Int32Array(n);
  for (let i = 0; i < n; i++) positions[i] = i;
  if (order.key === 'newest') return order.dir === 'desc' ? positions : positions.reverse();

  const sign = order.dir === 'asc' ? 1 : -1;
  if (order.key === 'title') {
    const keys = songs.map((s) => titleKey(s.title));
    return positions.sort((a, b) => {
      const ka = keys[a]!;
      const kb = keys[b]!;
      if (!ka !== !kb) return ka ? -1 : 1;
      return sign * compareText(ka, kb) || a - b;
    });
  }
  const values = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const song = songs[i]!;
    let value: number;
    if (order.key === 'era') value = song.era !== null ? eraRank.get(song.era) ?? NaN : NaN;
    else if (order.key === 'plays') value = song.plays;
    else value = lengthSeconds(song.dur, song.len) ?? NaN;
    values[i] = value;
  }
  return positions.sort((a, b) => {
    const va = values[a]!;
    const vb = values[b]!;
    const ma = Number.isNaN(va);
    const mb = Number.isNaN(vb);
    if (ma || mb) return ma === mb ? a - b : ma ? 1 : -1;
    return sign * (va - vb) || a - b;
  });
}
