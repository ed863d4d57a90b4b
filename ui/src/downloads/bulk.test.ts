import { beforeEach, describe, expect, it } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { setBridge } from '../bridge/handle';
import { toasts } from '../app/toasts';
import { setLibrary } from '../library/library';
import { BULK_ACTIVE, bulk, bulkAdd, bulkProgress, bulkSummary } from './bulk';
import { cancelBulk, CANCELLED, downloadJobs, downloadSongs, onDownloadDone, onDownloadProgress } from './downloads';

const songs = (ids: number[]) => ids.map((id) => ({ id, path: `a/${id}.mp3` }));

describe('a job list of many songs', () => {
  let calls: string[];
  beforeEach(() => {
    calls = [];
    setBridge({
      download: (id: number) => calls.push(`download(${id})`),
      cancelDownload: (id: number) => calls.push(`cancel(${id})`),
    } as unknown as Bridge);
    downloadJobs.value = new Map();
    bulk.value = null;
    toasts.value = [];
    setLibrary(null);
  });

  it('hands the native queue a few songs at a time and reports once at the end', () => {
    downloadSongs(songs([1, 2, 3, 4, 5]));
    expect(calls).toEqual(['download(1)', 'download(2)', 'download(3)'].slice(0, BULK_ACTIVE));
    expect(downloadJobs.value.get(5)).toEqual({ state: 'waiting' });
    onDownloadProgress(1, 50, 100);
    expect(bulkProgress(bulk.value!, (id) => (id === 1 ? 0.5 : 0))).toEqual({ finished: 0, total: 5, fraction: 0.1 });
    onDownloadDone(1, true, '', 'One');
    expect(calls.at(-1)).toBe('download(4)');
    onDownloadDone(2, false, 'http 404', 'Two');
    for (const id of [3, 4, 5]) onDownloadDone(id, true, '', `Song ${id}`);
    expect(bulkSummary(bulk.value!)).toBe('saved 4 songs · 1 failed');
    // No "saved …" notice per song: the failure and the closing line.
    expect(toasts.value.map((t) => t.text)).toEqual(['saving 5 songs', 'Two: download failed: http 404', 'saved 4 songs · 1 failed']);
  });

  it('adds to the running list without asking twice for a song', () => {
    downloadSongs(songs([1, 2, 3, 4]));
    downloadSongs(songs([4, 5]));
    expect(bulk.value!.ids).toEqual([1, 2, 3, 4, 5]);
    expect(bulkAdd(null, [7, 7, 8]).ids).toEqual([7, 8]);
  });

  it('a cancel drops the songs not started and stops those on their way', () => {
    downloadSongs(songs([1, 2, 3, 4, 5]));
    cancelBulk();
    expect(calls.slice(BULK_ACTIVE)).toEqual(['cancel(1)', 'cancel(2)', 'cancel(3)']);
    expect(downloadJobs.value.has(5)).toBe(false);
    for (const id of [1, 2]) onDownloadDone(id, false, CANCELLED, undefined);
    onDownloadDone(3, true, '', 'Three'); // it finished before the cancel reached it
    expect(bulkSummary(bulk.value!)).toBe('saved 1 song · 4 cancelled');
    expect(toasts.value.filter((t) => t.kind === 'err')).toEqual([]);
    expect(downloadJobs.value.size).toBe(0);
  });
});
