// The catalog as the page holds it: the served song list and what is derived from it once per
// version (eras, counts, sort orders, the search index).

import { signal } from '@preact/signals';
import { getText } from '../bridge/xhr';
import { log } from '../bridge/handle';
import { buildEras, eraRankMap, type Era } from './eras';
import { sortPositions, type SortOrder } from './sort';
import type { CatalogFile, Song } from './song';
import { emptyIndex, extendIndex, type SearchIndex } from '../search/search';
import { localSongs, type LocalSong } from '../local/localMusic';

export interface CatalogData {
  songs: Song[];
  /** Catalog position of each song id. */
  positionOf: Map<number, number>;
  version: number;
  fetched: number;
  eras: Era[];
  eraRank: Map<string, number>;
  eraByName: Map<string, Era>;
  counts: Map<string, number>;
  sorted: Map<string, Int32Array>;
  search: SearchIndex;
  /** Songs [0, searchReady) are in the search index. */
  searchReady: number;
}

export type CatalogPhase = 'waiting' | 'first' | 'loading' | 'ready';

export interface CatalogStatus {
  phase: CatalogPhase;
  /** Rows fetched of the total during a refresh; total -1 when the service gave none. */
  progress: { loaded: number; total: number } | null;
  /** The last refresh's failure, shown as the offline banner while the saved catalog stays in use. */
  error: string | null;
}

export const catalog = signal<CatalogData>(makeCatalog([], 0, 0));
export const catalogStatus = signal<CatalogStatus>({ phase: 'waiting', progress: null, error: null });
/** The list has been laid out and painted once: what waits for the first sight of it starts now. */
export const catalogShown = signal(false);

/** Figures of the last load, for the log and the benchmarks. */
export const loadFigures: { arrivedAt: number; parseMs: number; buildMs: number; shownMs: number; count: number } = {
  arrivedAt: 0, parseMs: 0, buildMs: 0, shownMs: 0, count: 0,
};

export function makeCatalog(songs: Song[], version: number, fetched: number): CatalogData {
  const positionOf = new Map<number, number>();
  const counts = new Map<string, number>();
  songs.forEach((song, i) => {
    if (!positionOf.has(song.id)) positionOf.set(song.id, i);
    counts.set(song.cat, (counts.get(song.cat) ?? 0) + 1);
  });
  // The listener's own albums are not eras of the catalog.
  const eras = buildEras(songs.filter((s) => s.id > 0));
  return {
    songs, positionOf, version, fetched, eras,
    eraRank: eraRankMap(eras),
    eraByName: new Map(eras.map((e) => [e.name, e])),
    counts,
    sorted: new Map(),
    search: emptyIndex(),
    searchReady: 0,
  };
}

/** Songs of the catalog itself, without the listener's own files that follow them. */
export function catalogSongCount(data: CatalogData): number {
  return data.songs.length - (data.counts.get('local') ?? 0);
}

/** Catalog songs that have lyrics, the listener's own songs left out: the one figure the home page
 *  and the lyrics settings both give. */
export function lyricsSongCount(data: CatalogData): number {
  let n = 0;
  for (const s of data.songs) if (s.id > 0 && s.lyr) n++;
  return n;
}

export function songById(id: number): Song | undefined {
  const data = catalog.value;
  const at = data.positionOf.get(id);
  return at === undefined ? undefined : data.songs[at];
}

export function sortedPositions(data: CatalogData, order: SortOrder): Int32Array {
  const key = `${order.key}:${order.dir}`;
  let positions = data.sorted.get(key);
  if (!positions) {
    positions = sortPositions(data.songs, order, data.eraRank);
    data.sorted.set(key, positions);
  }
  return positions;
}

/** Completes the search index now (a search that cannot wait for the idle slices). */
export function ensureSearchIndex(data: CatalogData): SearchIndex {
  if (data.searchReady < data.songs.length) {
    extendIndex(data.search, data.songs, data.searchReady, data.songs.length);
    data.searchReady = data.songs.length;
  }
  return data.search;
}

const SLICE = 2000;

/** Builds the search index in slices between frames once the list is shown, so a search made a
 *  moment later finds the index ready (one made sooner completes it, `ensureSearchIndex`). */
function indexInSlices(data: CatalogData): void {
  const step = () => {
    if (catalog.value !== data || data.searchReady >= data.songs.length) return;
    const to = Math.min(data.songs.length, data.searchReady + SLICE);
    extendIndex(data.search, data.songs, data.searchReady, to);
    data.searchReady = to;
    setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

/** The served catalog's songs; the page's list is these followed by the listener's own songs, so
 *  that search, the queue, likes and playlists treat both alike. */
let servedSongs: Song[] = [];

function withLocal(songs: readonly Song[], local: readonly LocalSong[]): Song[] {
  return local.length === 0 ? songs.slice() : [...songs, ...local];
}

/** A new index of the listener's folders: the list is made again around the same catalog. */
export function showLocal(local: readonly LocalSong[]): void {
  localSongs.value = local;
  const data = catalog.value;
  const next = makeCatalog(withLocal(servedSongs, local), data.version, data.fetched);
  catalog.value = next;
  indexInSlices(next);
}

/** Runs `done` after the next frame's style, layout and paint. */
function afterFrame(done: () => void): void {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      done();
    };
    channel.port2.postMessage(null);
  });
}

/** A hidden page draws no frames: a load waits this long at most for the one that shows it. */
const SHOWN_WAIT_MS = 1000;

let readAhead: Promise<string | null> | null = null;

/** Asks for the served catalog before the start-up payload says there is one, so the transfer
 *  overlaps the payload's handling. The bytes at that moment are the cache's, or nothing yet (the
 *  request then fails and the first load asks again); a refresh that lands in between only
 *  brings its own, newer load. */
export function readCatalogAhead(): void {
  readAhead = getText('/__data/catalog.json').catch(() => null);
}

function servedText(): Promise<string> {
  const ahead = readAhead;
  readAhead = null;
  if (!ahead) return getText('/__data/catalog.json');
  return ahead.then((text) => text ?? getText('/__data/catalog.json'));
}

let loading: Promise<void> | null = null;
/** The load asked for while one ran: made once that one ends, with the newest version asked for. */
let queued: { version: number; done: Promise<void>; resolve: () => void } | null = null;

/** Loads the served catalog and records it under `version`. A load asked for while one runs
 *  happens once after it, under the version of the latest call, and its promise settles then. */
export function loadCatalog(version: number): Promise<void> {
  if (loading) {
    if (queued) {
      queued.version = version;
    } else {
      let resolve!: () => void;
      const done = new Promise<void>((r) => (resolve = r));
      queued = { version, done, resolve };
    }
    return queued.done;
  }
  if (catalogStatus.value.phase !== 'ready') catalogStatus.value = { ...catalogStatus.value, phase: 'loading' };
  loading = (async () => {
    try {
      const text = await servedText();
      const arrived = performance.now();
      const file = JSON.parse(text) as CatalogFile;
      const parsed = performance.now();
      servedSongs = Array.isArray(file.songs) ? file.songs : [];
      const data = makeCatalog(withLocal(servedSongs, localSongs.value), version, file.fetched ?? 0);
      const built = performance.now();
      catalog.value = data;
      catalogStatus.value = { ...catalogStatus.value, phase: 'ready', progress: null };
      Object.assign(loadFigures, { arrivedAt: arrived, parseMs: parsed - arrived, buildMs: built - parsed, count: data.songs.length });
      // Shown: once the frame that holds the list has been styled and laid out. Animation frame
      // callbacks run before that work, so the figure is taken in a task queued from one.
      const shown = new Promise<void>((resolve) => {
        afterFrame(() => {
          loadFigures.shownMs = performance.now() - arrived;
          log('info', `catalog shown: ${data.songs.length} songs, ${loadFigures.shownMs.toFixed(1)} ms after the data arrived (parse ${loadFigures.parseMs.toFixed(1)} ms)`);
          catalogShown.value = true;
          resolve();
        });
        setTimeout(resolve, SHOWN_WAIT_MS);
      });
      // The search index and a refresh that lands meanwhile wait until this list is on screen:
      // neither may take the frame that draws it.
      await shown;
      indexInSlices(data);
    } catch (e) {
      log('warning', `catalog not loaded: ${e instanceof Error ? e.message : String(e)}`);
      if (servedSongs.length === 0) catalogStatus.value = { ...catalogStatus.value, phase: 'first' };
    } finally {
      loading = null;
      const next = queued;
      queued = null;
      if (next) void loadCatalog(next.version).then(next.resolve);
    }
  })();
  return loading;
}
