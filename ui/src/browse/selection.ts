import { signal } from '@preact/signals';

/** The song selected in the list, by id, so that it stays selected when the catalog reloads. */
export const selectedId = signal<number | null>(null);
