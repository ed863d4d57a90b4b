import { signal } from '@preact/signals';

export interface Toast {
  id: number;
  kind: 'ok' | 'err';
  text: string;
  /** Notices of one kind (songs that could not be played) share a key and show as one. */
  group?: string | undefined;
  count: number;
}

export interface Merge {
  key: string;
  /** The one notice's text when `n` of its kind have come. */
  many: (n: number) => string;
}

export interface PastNotice {
  id: number;
  text: string;
  at: number;
}

export const toasts = signal<Toast[]>([]);
/** Failures that were shown, newest first, to be read again after their notice closed. */
export const pastNotices = signal<PastNotice[]>([]);
let nextId = 1;
const SHOWN_MS = 4200;
const ERROR_SHOWN_MS = 9000;
const MAX_SHOWN = 5;
const MAX_PAST = 20;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

/** The list of notices after one more arrives: the same text twice shows once, a notice of a
 *  group already shown becomes that notice counted once more. The changed or added notice is
 *  `shown`, null when nothing changed. */
export function addNotice(list: readonly Toast[], incoming: Toast, merge?: Merge): { list: Toast[]; shown: Toast | null } {
  if (merge) {
    const same = list.find((t) => t.group === merge.key);
    if (same) {
      const count = same.count + 1;
      const shown = { ...same, count, text: merge.many(count) };
      return { list: list.map((t) => (t === same ? shown : t)), shown };
    }
  } else if (list.some((t) => t.text === incoming.text)) {
    return { list: list.slice(), shown: null };
  }
  const shown = { ...incoming, group: merge?.key, count: 1 };
  return { list: [...list.slice(-(MAX_SHOWN - 1)), shown], shown };
}

/** Kinds "err" and "error" are failures: they stay longer, and stay listed after they close. */
export function showToast(kind: string, text: string, merge?: Merge): void {
  const failed = kind === 'err' || kind === 'error';
  const incoming: Toast = { id: nextId++, kind: failed ? 'err' : 'ok', text, count: 1 };
  const { list, shown } = addNotice(toasts.value, incoming, merge);
  if (!shown) return;
  toasts.value = list;
  // A merged notice replaces its earlier count in the list.
  if (failed) pastNotices.value = [{ id: shown.id, text: shown.text, at: Date.now() }, ...pastNotices.value.filter((p) => p.id !== shown.id)].slice(0, MAX_PAST);
  const old = timers.get(shown.id);
  if (old) clearTimeout(old);
  timers.set(shown.id, setTimeout(() => dismissToast(shown.id), failed ? ERROR_SHOWN_MS : SHOWN_MS));
}

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer) clearTimeout(timer);
  timers.delete(id);
  toasts.value = toasts.value.filter((t) => t.id !== id);
}

export function clearPastNotices(): void {
  pastNotices.value = [];
}
