import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { song } from '../test/songs';

// The served catalog arrives through the XHR helper; each test answers its requests by hand.
const pending: Array<{ resolve: (text: string) => void; reject: (e: Error) => void }> = [];
vi.mock('../bridge/xhr', () => ({
  getText: () => new Promise<string>((resolve, reject) => pending.push({ resolve, reject })),
}));

const { catalog, catalogShown, loadCatalog, readCatalogAhead } = await import('./catalog');

const served = (ids: number[]) => JSON.stringify({ fetched: 1, songs: ids.map((id) => song({ id })) });
const answer = async (ids: number[]) => {
  await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
  pending.shift()!.resolve(served(ids));
};

// Frames are drawn at once, unless a test holds them back.
let frames: Array<() => void> | null = null;
beforeEach(() => {
  frames = null;
  vi.stubGlobal('requestAnimationFrame', (frame: () => void) => {
    if (frames) frames.push(frame);
    else frame();
    return 0;
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  pending.length = 0;
});

describe('loading the catalog', () => {
  // At start the cache is loaded and a refresh lands while that load still runs: the follow-up
  // load must be recorded under the refresh's version, not the first call's.
  it('a load asked for while one runs reports its own version', async () => {
    const first = loadCatalog(1);
    const second = loadCatalog(2);
    await answer([1]);
    await first;
    expect(catalog.value.version).toBe(1);
    await answer([1, 2]);
    await second;
    expect(catalog.value.version).toBe(2);
    expect(catalog.value.songs.map((s) => s.id)).toEqual([1, 2]);
  });

  it('several loads asked for meanwhile make one more load, under the newest version', async () => {
    const first = loadCatalog(3);
    const queued = [loadCatalog(4), loadCatalog(6), loadCatalog(5)];
    await answer([3]);
    await first;
    await answer([3, 4, 5]);
    await Promise.all(queued);
    expect(catalog.value.version).toBe(5);
    expect(pending).toHaveLength(0);
  });

  it('a catalog read ahead of the payload serves the first load without a second request', async () => {
    readCatalogAhead();
    await answer([7, 8]);
    await loadCatalog(9);
    expect(catalog.value.version).toBe(9);
    expect(catalog.value.songs.map((s) => s.id)).toEqual([7, 8]);
    expect(pending).toHaveLength(0);
  });

  it('a read ahead that finds no catalog yet leaves the first load to ask again', async () => {
    readCatalogAhead();
    await vi.waitFor(() => expect(pending.length).toBe(1));
    pending.shift()!.reject(new Error('/__data/catalog.json: not available'));
    const first = loadCatalog(10);
    await answer([10]);
    await first;
    expect(catalog.value.songs.map((s) => s.id)).toEqual([10]);
  });

  it('a refresh that lands while the list is drawn is read after the frame that shows it', async () => {
    frames = [];
    const first = loadCatalog(11);
    const refreshed = loadCatalog(12);
    await answer([11]);
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(pending).toHaveLength(0); // the refresh waits for the frame
    frames!.shift()!();
    await first;
    expect(catalogShown.value).toBe(true);
    frames = null;
    await answer([11, 12]);
    await refreshed;
    expect(catalog.value.version).toBe(12);
  });
});
