// Saving many songs at once (an era, a playlist, the liked songs, a selection): one job list for
// all of them. The page hands the native queue a few songs at a time, so a long list neither
// floods it nor the bridge's tasks, and a cancel drops what has not started yet; the songs on
// their way are stopped where the player can stop them.

import { signal } from '@preact/signals';
import { formatCount, plural } from '../shared/format';

/** Songs handed to the native queue at once: as many as it runs side by side. */
export const BULK_ACTIVE = 3;

export interface Bulk {
  /** Every song of the job list, in the order asked for. */
  ids: readonly number[];
  /** How many of `ids` have been handed out. */
  next: number;
  /** Handed out and not finished. */
  active: readonly number[];
  saved: number;
  failed: number;
  cancelled: number;
}

export const bulk = signal<Bulk | null>(null);

export function bulkOver(b: Bulk): boolean {
  return b.next >= b.ids.length && b.active.length === 0;
}

/** A job list with `ids` added: to the one that runs (songs in it already are not added twice),
 *  or a new one when none runs. */
export function bulkAdd(b: Bulk | null, ids: readonly number[]): Bulk {
  const running = b && !bulkOver(b) ? b : null;
  const known = new Set(running?.ids ?? []);
  const fresh = ids.filter((id) => !known.has(id) && (known.add(id), true));
  if (!running) return { ids: fresh, next: 0, active: [], saved: 0, failed: 0, cancelled: 0 };
  return { ...running, ids: [...running.ids, ...fresh] };
}

/** The songs to hand out now, and the job list after that. */
export function bulkTake(b: Bulk): { bulk: Bulk; start: number[] } {
  const free = Math.max(0, BULK_ACTIVE - b.active.length);
  const start = b.ids.slice(b.next, b.next + free);
  return { bulk: { ...b, next: b.next + start.length, active: [...b.active, ...start] }, start };
}

/** One song of the list finished; songs the list never handed out are not its business. */
export function bulkFinish(b: Bulk, id: number, outcome: 'saved' | 'failed' | 'cancelled'): Bulk {
  if (!b.active.includes(id)) return b;
  return { ...b, active: b.active.filter((a) => a !== id), [outcome]: b[outcome] + 1 };
}

/** Drops every song not handed out yet; the ones on their way are returned, to be stopped. */
export function bulkCancel(b: Bulk): { bulk: Bulk; stop: readonly number[] } {
  const dropped = b.ids.length - b.next;
  return { bulk: { ...b, next: b.ids.length, cancelled: b.cancelled + dropped }, stop: b.active };
}

/** The whole list's progress: finished songs count whole, songs on their way by their part. */
export function bulkProgress(b: Bulk, partOf: (id: number) => number): { finished: number; total: number; fraction: number } {
  const finished = b.saved + b.failed + b.cancelled;
  const total = b.ids.length;
  const moving = b.active.reduce((sum, id) => sum + Math.min(1, Math.max(0, partOf(id))), 0);
  return { finished, total, fraction: total === 0 ? 1 : Math.min(1, (finished + moving) / total) };
}

/** The closing line of a job list. */
export function bulkSummary(b: Bulk): string {
  const parts = [`saved ${plural(b.saved, 'song', 'songs')}`];
  if (b.failed) parts.push(`${formatCount(b.failed)} failed`);
  if (b.cancelled) parts.push(`${formatCount(b.cancelled)} cancelled`);
  return parts.join(' · ');
}
