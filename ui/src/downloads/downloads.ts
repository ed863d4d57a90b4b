// Songs saved to disk: the downloads that run now (progress from the native queue), the ones that
// failed and why, and the saved list the library keeps. Saved songs play from the disk, also offline.

import { computed, signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { bridge } from '../bridge/handle';
import { showToast } from '../app/toasts';
import { library } from '../library/library';
import type { DownloadEntry } from '../library/libraryView';
import { settings } from '../settings/settings';
import { isDownloaded } from '../library/library';
import { bulk, bulkAdd, bulkCancel, bulkFinish, bulkOver, bulkSummary, bulkTake } from './bulk';

export type DownloadJob =
  /** Asked for; the native queue has not reported yet. */
  | { state: 'waiting' }
  | { state: 'running'; done: number; total: number }
  | { state: 'failed'; error: string };

export const downloadJobs = signal<ReadonlyMap<number, DownloadJob>>(new Map());

export interface SavedSong extends DownloadEntry {
  id: number;
}

/** The saved songs, newest first. */
export const savedSongs = computed<SavedSong[]>(() =>
  Object.entries(library.value.downloads ?? {})
    .map(([key, entry]) => ({ ...entry, id: Number(key) }))
    .filter((s) => Number.isInteger(s.id) && s.id > 0 && typeof s.path === 'string')
    .sort((a, b) => (b.at ?? 0) - (a.at ?? 0) || a.id - b.id),
);

export function totalSize(songs: readonly SavedSong[]): number {
  return songs.reduce((sum, s) => sum + (Number.isFinite(s.size) && s.size > 0 ? s.size : 0), 0);
}

/** Whether this build of the player can save songs at all. */
export function canDownload(): boolean {
  return typeof bridge()?.download === 'function';
}

/** Catalog songs with an audio file can be saved; the listener's own songs are on disk already. */
export function downloadable(song: { id: number; path?: string | null }): boolean {
  return song.id > 0 && !!song.path;
}

function setJob(id: number, job: DownloadJob | null): void {
  const jobs = new Map(downloadJobs.value);
  if (job) jobs.set(id, job);
  else jobs.delete(id);
  downloadJobs.value = jobs;
}

export function startDownload(song: { id: number; title: string; path?: string | null }): void {
  const b = bridge();
  if (!b?.download || !downloadable(song)) return;
  const job = downloadJobs.value.get(song.id);
  if (job && job.state !== 'failed') return;
  setJob(song.id, { state: 'waiting' });
  b.download(song.id, '');
}

export function onDownloadProgress(id: number, done: number, total: number): void {
  setJob(id, { state: 'running', done: Math.max(0, done), total: Math.max(0, total) });
}

/** The native queue's word for a download stopped on request. */
export const CANCELLED = 'cancelled';
const BULK_FAILED = { key: 'bulk-failed', many: (n: number) => `${n} downloads failed; each one says why in its row` };

export function onDownloadDone(id: number, ok: boolean, error: string, title: string | undefined): void {
  const list = bulk.value;
  const inList = !!list && list.active.includes(id);
  const cancelled = !ok && error === CANCELLED;
  if (ok || cancelled) setJob(id, null);
  else setJob(id, { state: 'failed', error: error || 'something went wrong' });
  if (inList) {
    // A job list reports once at its end, and its failures as one notice.
    bulk.value = bulkFinish(list, id, ok ? 'saved' : cancelled ? 'cancelled' : 'failed');
    if (!ok && !cancelled) showToast('err', `${title ? `${title}: ` : ''}download failed: ${error || 'something went wrong'}`, BULK_FAILED);
    pumpBulk();
    return;
  }
  if (ok) showToast('ok', title ? `saved ${title}` : 'song saved');
  else if (!cancelled) showToast('err', `${title ? `${title}: ` : ''}download failed: ${error || 'something went wrong'}`);
}

/** The songs of `songs` a job list would fetch: catalog songs with audio, not saved, not on
 *  their way already. */
export function toDownload(songs: ReadonlyArray<{ id: number; path?: string | null }>): number[] {
  return songs
    .filter((s) => downloadable(s) && !isDownloaded(s.id) && !(downloadJobs.value.get(s.id) && downloadJobs.value.get(s.id)!.state !== 'failed'))
    .map((s) => s.id);
}

/** Saves many songs as one job list; songs saved or on their way already are left out. */
export function downloadSongs(songs: ReadonlyArray<{ id: number; path?: string | null }>): void {
  const b = bridge();
  if (!b?.download) return;
  const ids = toDownload(songs);
  if (ids.length === 0) {
    showToast('ok', songs.length === 1 ? 'this song is saved already' : 'these songs are saved already');
    return;
  }
  const jobs = new Map(downloadJobs.value);
  for (const id of ids) jobs.set(id, { state: 'waiting' });
  downloadJobs.value = jobs;
  bulk.value = bulkAdd(bulk.value, ids);
  showToast('ok', ids.length === 1 ? 'saving 1 song' : `saving ${ids.length.toLocaleString('en-US')} songs`);
  pumpBulk();
}

function pumpBulk(): void {
  const list = bulk.value;
  if (!list) return;
  if (bulkOver(list)) {
    if (list.ids.length > 0) showToast(list.failed ? 'err' : 'ok', bulkSummary(list));
    return;
  }
  const { bulk: taken, start } = bulkTake(list);
  bulk.value = taken;
  for (const id of start) bridge()?.download?.(id, '');
}

/** Stops the job list: the songs not started are dropped, those on their way stopped. */
export function cancelBulk(): void {
  const list = bulk.value;
  if (!list || bulkOver(list)) return;
  const { bulk: left, stop } = bulkCancel(list);
  const jobs = new Map(downloadJobs.value);
  for (const id of list.ids.slice(list.next)) jobs.delete(id);
  downloadJobs.value = jobs;
  bulk.value = left;
  const b = bridge();
  for (const id of stop) b?.cancelDownload?.(id);
  if (bulkOver(left)) pumpBulk();
}

/** 0..1 while the size is known, null otherwise. */
export function jobFraction(job: DownloadJob | undefined): number | null {
  if (!job || job.state !== 'running' || job.total <= 0) return null;
  return Math.min(1, job.done / job.total);
}

export function removeDownload(id: number, deleteFile: boolean): void {
  bridge()?.removeDownload?.(id, deleteFile);
}

export function revealFile(path: string): void {
  bridge()?.revealFile?.(path);
}

export function openFile(path: string): void {
  bridge()?.openPath?.(path);
}

export function openDownloadFolder(): void {
  bridge()?.openDownloads?.();
}

export function chooseDownloadFolder(): void {
  // The native side stores the folder and says so through settingChanged.
  bridge()?.chooseDownloadFolder?.();
}

/** The folder songs are saved to, or null for the player's default music folder. */
export function downloadFolder(): string | null {
  const dir = settings.value.downloadDir;
  return typeof dir === 'string' && dir.trim() !== '' ? dir : null;
}

export function wireDownloads(b: Bridge, titleOf: (id: number) => string | undefined): void {
  b.downloadProgress?.connect(onDownloadProgress);
  b.downloadDone?.connect((id, _path, ok, error) => onDownloadDone(id, ok, error, titleOf(id)));
}
