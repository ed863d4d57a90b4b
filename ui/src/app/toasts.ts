import { signal } from '@preact/signals';

export interface Toast {
  id: number;
  kind: 'ok' | 'err';
  text: string;
}

export const toasts = signal<Toast[]>([]);
let nextId = 1;
const SHOWN_MS = 4200;
const MAX_SHOWN = 5;

/** Kinds "err" and "error" are failures: they stay until the listener dismisses them. */
export function showToast(kind: string, text: string): void {
  const failed = kind === 'err' || kind === 'error';
  const toast: Toast = { id: nextId++, kind: failed ? 'err' : 'ok', text };
  // The same notice twice in a row (a run of failing songs) shows once.
  if (toasts.value.some((t) => t.text === text)) return;
  toasts.value = [...toasts.value.slice(-(MAX_SHOWN - 1)), toast];
  if (!failed) setTimeout(() => dismissToast(toast.id), SHOWN_MS);
}

export function dismissToast(id: number): void {
  toasts.value = toasts.value.filter((t) => t.id !== id);
}
