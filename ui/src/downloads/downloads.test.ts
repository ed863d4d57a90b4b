import { beforeEach, describe, expect, it } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { setBridge } from '../bridge/handle';
import { toasts } from '../app/toasts';
import { library, setLibrary } from '../library/library';
import { readLyricsStatus, syncFraction, syncLine } from '../lyrics/lyricsSync';
import { downloadJobs, jobFraction, onDownloadDone, onDownloadProgress, savedSongs, startDownload, totalSize } from './downloads';

function fakeBridge(calls: string[]): Bridge {
  return { download: (id: number, cover: string) => calls.push(`download(${id},${cover})`) } as unknown as Bridge;
}

describe('a download as the page follows it', () => {
  let calls: string[];
  beforeEach(() => {
    calls = [];
    setBridge(fakeBridge(calls));
    downloadJobs.value = new Map();
    toasts.value = [];
    setLibrary(null);
  });

  it('asks once while it runs, shows progress, and clears when saved', () => {
    const song = { id: 7, title: 'Night Drive', path: 'a/7.mp3' };
    startDownload(song);
    startDownload(song);
    expect(calls).toEqual(['download(7,)']);
    expect(downloadJobs.value.get(7)).toEqual({ state: 'waiting' });
    onDownloadProgress(7, 512, 2048);
    expect(jobFraction(downloadJobs.value.get(7))).toBe(0.25);
    onDownloadProgress(7, 4096, 0); // a server that gave no length
    expect(jobFraction(downloadJobs.value.get(7))).toBeNull();
    onDownloadDone(7, true, '', 'Night Drive');
    expect(downloadJobs.value.has(7)).toBe(false);
    expect(toasts.value.map((t) => t.text)).toEqual(['saved Night Drive']);
  });

  it('keeps a failure with its reason and lets the listener try again', () => {
    const song = { id: 9, title: 'Glass', path: 'a/9.mp3' };
    startDownload(song);
    onDownloadDone(9, false, 'http 404 not found', 'Glass');
    expect(downloadJobs.value.get(9)).toEqual({ state: 'failed', error: 'http 404 not found' });
    expect(toasts.value[0]).toMatchObject({ kind: 'err', text: 'Glass: download failed: http 404 not found' });
    startDownload(song);
    expect(calls).toEqual(['download(9,)', 'download(9,)']);
  });

  it.each([
    ['a local song', { id: -4, title: 'mine', path: '/music/a.flac' }],
    ['a song without audio', { id: 5, title: 'silent', path: '' }],
  ])('never asks for %s', (_name, song) => {
    startDownload(song);
    expect(calls).toEqual([]);
  });
});

describe('the saved list', () => {
  it('lists entries newest first, drops malformed keys and sums their sizes', () => {
    setLibrary(null);
    library.value = {
      ...library.value,
      downloads: {
        '3': { path: '/m/a.mp3', title: 'A', author: null, size: 1000, at: 100 },
        '12': { path: '/m/b.mp3', title: 'B', author: 'Zephra', size: 2500, at: 300 },
        abc: { path: '/m/c.mp3', title: 'C', author: null, size: 99, at: 200 },
      },
    };
    expect(savedSongs.value.map((s) => s.id)).toEqual([12, 3]);
    expect(totalSize(savedSongs.value)).toBe(3500);
  });
});

describe('lyrics status', () => {
  it('reads the status object and the busy reports', () => {
    const idle = readLyricsStatus({ user: 1908, bundled: 0, synced: 1765000000, bundledAt: null, dir: '/x', busy: false });
    expect(idle).toMatchObject({ user: 1908, synced: 1765000000, busy: false, error: null });
    expect(syncLine(idle!)).toMatch(/^1,908 songs saved · last refreshed /);
    const busy = readLyricsStatus({ user: 0, bundled: 0, synced: null, busy: true, n: 300, t: 1908 })!;
    expect(syncLine(busy)).toBe('downloading lyrics… 300 of 1,908 songs');
    expect(syncFraction(busy)).toBeCloseTo(300 / 1908);
    const unknownTotal = readLyricsStatus({ busy: true, n: 600, t: -1 })!;
    expect(syncFraction(unknownTotal)).toBeNull();
    expect(syncLine(unknownTotal)).toBe('downloading lyrics… 600 songs so far');
    expect(readLyricsStatus({ busy: false, error: 'http 500' })?.error).toBe('http 500');
    expect(readLyricsStatus('nonsense')).toBeNull();
    expect(syncLine(readLyricsStatus({ user: 0 })!)).toBe('0 songs saved · never refreshed');
    expect(syncLine(readLyricsStatus({ user: 1200 })!, 1908)).toBe('1,200 songs saved · never refreshed · 1,908 songs in the catalog have lyrics');
  });
});
