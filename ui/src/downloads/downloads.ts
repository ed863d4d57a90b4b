// Songs saved to disk: the downloads that run now (progress from the native queue), the ones that
// failed and why, and the saved list the library keeps. Saved songs play from the disk, also offline.

import { computed, signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { bridge } from '../bridge/handle';
import { showToast } from '../app/toasts';
import { library } from '../library/library';
import type { DownloadEntry } from '../library/libraryView';
import { settings } from '../settings/settings';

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

export function onDownloadDone(id: number, ok: boolean, error: string, title: string | undefined): void {
  if (ok) {
    setJob(id, null);
    showToast('ok', title ? `saved ${title}` : 'song saved');
    return;
  }
  const reason = error || 'something went wrong';
  setJob(id, { state: 'failed', error: reason });
  showToast('err', `${title ? `${title}: ` : ''}download failed: ${reason}`);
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
