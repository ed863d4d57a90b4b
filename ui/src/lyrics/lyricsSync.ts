// Lyrics kept on disk for offline use: how many, when they were last refreshed from the catalog,
// and how a refresh is going (the init payload's "lyrics", then every `lyricsStatus`).

import { signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { bridge } from '../bridge/handle';
import { formatCount, formatDayTime } from '../shared/format';
import { parseJson } from '../shared/json';

export interface LyricsStatus {
  /** Lyrics files refreshed from the catalog onto this computer. */
  user: number;
  /** Lyrics files that came with the player. */
  bundled: number;
  /** When the last refresh ended, seconds since the epoch; null when never. */
  synced: number | null;
  busy: boolean;
  /** While busy: songs handled so far and the total (-1 when the service gave none). */
  n: number;
  t: number;
  error: string | null;
}

export const lyricsStatus = signal<LyricsStatus>({ user: 0, bundled: 0, synced: null, busy: false, n: 0, t: 0, error: null });

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

export function readLyricsStatus(value: unknown): LyricsStatus | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  return {
    user: count(v.user),
    bundled: count(v.bundled),
    synced: typeof v.synced === 'number' && v.synced > 0 ? v.synced : null,
    busy: v.busy === true,
    n: count(v.n),
    t: typeof v.t === 'number' && Number.isFinite(v.t) ? Math.floor(v.t) : 0,
    error: typeof v.error === 'string' && v.error !== '' ? v.error : null,
  };
}

export function canSyncLyrics(): boolean {
  return typeof bridge()?.downloadLyrics === 'function';
}

export function downloadAllLyrics(): void {
  bridge()?.downloadLyrics?.();
}

export function openLyricsFolder(): void {
  bridge()?.openLyricsFolder?.();
}

/** 0..1 while the total is known, null otherwise. */
export function syncFraction(status: LyricsStatus): number | null {
  return status.busy && status.t > 0 ? Math.min(1, status.n / status.t) : null;
}

/** `withLyrics`: the catalog songs that have lyrics, so the saved count reads against the same
 *  figure the home page gives. */
export function syncLine(status: LyricsStatus, withLyrics?: number): string {
  if (status.busy) {
    if (status.t > 0) return `downloading lyrics… ${formatCount(status.n)} of ${formatCount(status.t)} songs`;
    return status.n > 0 ? `downloading lyrics… ${formatCount(status.n)} songs so far` : 'downloading lyrics…';
  }
  const when = status.synced ? `last refreshed ${formatDayTime(status.synced)}` : 'never refreshed';
  const of = withLyrics !== undefined && withLyrics > 0 ? ` · ${formatCount(withLyrics)} songs in the catalog have lyrics` : '';
  return `${formatCount(status.user)} ${status.user === 1 ? 'song' : 'songs'} saved · ${when}${of}`;
}

export function wireLyricsSync(b: Bridge): void {
  b.init.connect((payload) => {
    const status = readLyricsStatus(parseJson<{ lyrics?: unknown } | null>(payload, null)?.lyrics);
    if (status) lyricsStatus.value = status;
  });
  b.lyricsStatus?.connect((text) => {
    const status = readLyricsStatus(parseJson<unknown>(text, null));
    if (status) lyricsStatus.value = status;
  });
}
