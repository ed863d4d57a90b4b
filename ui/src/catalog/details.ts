// Song details arrive by signal after a request; the page keeps each answer for the session.

import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { parseJson } from '../shared/json';
import type { SongDetail } from './song';

export type DetailEntry =
  | { state: 'loading' }
  | { state: 'ready'; record: SongDetail }
  | { state: 'error'; message: string };

export const details = signal<ReadonlyMap<number, DetailEntry>>(new Map());
const waiters = new Map<number, Array<(entry: DetailEntry) => void>>();

function settle(id: number, entry: DetailEntry): void {
  const next = new Map(details.value);
  next.set(id, entry);
  details.value = next;
  for (const resolve of waiters.get(id) ?? []) resolve(entry);
  waiters.delete(id);
}

export function requestDetail(id: number): void {
  // The listener's own files have no catalog details to ask for.
  if (id < 0) return;
  const known = details.value.get(id);
  if (known && known.state !== 'error') return;
  const b = bridge();
  if (!b) return;
  const next = new Map(details.value);
  next.set(id, { state: 'loading' });
  details.value = next;
  b.getDetail(id);
}

export function waitForDetail(id: number): Promise<DetailEntry> {
  const known = details.value.get(id);
  if (known && known.state !== 'loading') return Promise.resolve(known);
  return new Promise((resolve) => {
    waiters.set(id, [...(waiters.get(id) ?? []), resolve]);
    requestDetail(id);
  });
}

export function onDetail(id: number, text: string): void {
  const record = parseJson<SongDetail | null>(text, null);
  if (record && typeof record === 'object') settle(id, { state: 'ready', record });
  else settle(id, { state: 'error', message: 'unreadable details' });
}

export function onDetailError(id: number, message: string): void {
  settle(id, { state: 'error', message });
}
