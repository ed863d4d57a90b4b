import { signal } from '@preact/signals';

export interface Toast {
  id: number;
  kind: 'ok' | 'err';
  text: string;
}

export const toasts = signal<Toast[]>([]);
let nextId = 1;
const SHOWN_MS = 4200;

export function showToast(kind: string, text: string): void {
  const toast: Toast = { id: nextId++, kind: kind === 'ok' ? 'ok' : 'err', text };
  // The same notice twice in a row (a run of failing songs) shows once.
  if (toasts.value.some((t) => t.text === text)) return;
  toasts.value = [...toasts.value.slice(-3), toast];
  setTimeout(() => dismissToast(toast.id), SHOWN_MS);
}

export function dismissToast(id: number): void {
  toasts.value = toasts.value.filter((t) => t.id !== id);
}
