import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { song } from '../test/songs';

// The served catalog arrives through the XHR helper; each test answers its requests by hand.
const pending: Array<(text: string) => void> = [];
vi.mock('../bridge/xhr', () => ({
  getText: () => new Promise<string>((resolve) => pending.push(resolve)),
}));

const { catalog, loadCatalog } = await import('./catalog');

const served = (ids: number[]) => JSON.stringify({ fetched: 1, songs: ids.map((id) => song({ id })) });
const answer = async (ids: number[]) => {
  await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
  pending.shift()!(served(ids));
};

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', () => 0);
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
});
