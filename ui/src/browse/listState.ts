import { computed, signal } from '@preact/signals';
import { offline } from '../app/network';
import { isDownloaded } from '../library/library';
import { boolSetting } from '../settings/settings';
import { sortedPositions, type CatalogData } from '../catalog/catalog';
import { nextOrder, type SortKey, type SortOrder } from '../catalog/sort';
import type { Song } from '../catalog/song';

/** The order of every song list; the listener's choice holds across views for the session. */
export const listOrder = signal<SortOrder>({ key: 'newest', dir: 'desc' });
/** The order of search results; null keeps them best match first. */
export const searchOrder = signal<SortOrder | null>(null);
export const onlyLyrics = signal(false);
export const onlyWordTimed = signal(false);
/** Lists show only the songs that play without a connection: by choice, and always while offline. */
export const savedOnly = computed(() => boolSetting('savedOnly', false) || offline.value !== null);

/** Whether a song plays without a connection: the listener's own, or saved. */
export function isSaved(song: Song): boolean {
  return song.id < 0 || isDownloaded(song.id);
}

export function sortList(key: SortKey): void {
  listOrder.value = nextOrder(listOrder.value, key);
}

export function sortSearch(key: SortKey): void {
  searchOrder.value = nextOrder(searchOrder.value ?? { key: 'newest', dir: 'asc' }, key);
}

export interface Filters {
  lyrics: boolean;
  wordTimed: boolean;
  /** Keeps only the songs it accepts (the saved ones); null or missing keeps all. */
  saved?: ((song: Song) => boolean) | null;
}

function filtering(filters: Filters): boolean {
  return filters.lyrics || filters.wordTimed || !!filters.saved;
}

export function passes(song: Song, filters: Filters): boolean {
  return (!filters.lyrics || song.lyr) && (!filters.wordTimed || song.wt) && (!filters.saved || filters.saved(song));
}

/** Catalog positions of the songs a view shows, in the chosen order. */
export function listPositions(data: CatalogData, belongs: ((song: Song) => boolean) | null, order: SortOrder, filters: Filters): Int32Array {
  const sorted = sortedPositions(data, order);
  if (!belongs && !filtering(filters)) return sorted;
  const out = new Int32Array(sorted.length);
  let n = 0;
  for (let i = 0; i < sorted.length; i++) {
    const p = sorted[i]!;
    const song = data.songs[p]!;
    if ((!belongs || belongs(song)) && passes(song, filters)) out[n++] = p;
  }
  return out.subarray(0, n);
}

/** Search matches in the chosen order, or best first when none is chosen. */
export function orderMatches(data: CatalogData, matches: number[], order: SortOrder | null, filters: Filters): ArrayLike<number> {
  const filtered = filtering(filters) ? matches.filter((p) => passes(data.songs[p]!, filters)) : matches;
  if (!order) return filtered;
  const member = new Uint8Array(data.songs.length);
  for (const p of filtered) member[p] = 1;
  const sorted = sortedPositions(data, order);
  const out = new Int32Array(filtered.length);
  let n = 0;
  for (let i = 0; i < sorted.length; i++) if (member[sorted[i]!]) out[n++] = sorted[i]!;
  return out.subarray(0, n);
}
