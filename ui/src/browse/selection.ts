// The songs selected in the list, by id, so that they stay selected when the catalog reloads.
// `selectedId` is the row the keys move from (the last one clicked); `selectedIds` is the whole
// selection, which Shift and Ctrl clicks grow.

import { signal } from '@preact/signals';

export const selectedId = signal<number | null>(null);
export const selectedIds = signal<ReadonlySet<number>>(new Set());

export interface Selection {
  ids: ReadonlySet<number>;
  anchor: number | null;
}

export interface Modifiers {
  shift: boolean;
  ctrl: boolean;
}

/** The selection after a click on `id` in a list shown in `order`. */
export function clickSelect(sel: Selection, order: readonly number[], id: number, mods: Modifiers): Selection {
  if (mods.shift && sel.anchor !== null) {
    const from = order.indexOf(sel.anchor);
    const to = order.indexOf(id);
    if (from !== -1 && to !== -1) {
      const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
      const ids = new Set(mods.ctrl ? sel.ids : []);
      for (const x of range) ids.add(x);
      // The anchor stays put, so a second Shift click changes the range rather than adding to it.
      return { ids, anchor: sel.anchor };
    }
  }
  if (mods.ctrl) {
    const ids = new Set(sel.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, anchor: id };
  }
  return { ids: new Set([id]), anchor: id };
}

/** The selected ids in the list's order, leaving out any the list no longer shows. */
export function selectedInOrder(ids: ReadonlySet<number>, order: readonly number[]): number[] {
  return order.filter((x) => ids.has(x));
}

export function selectOnly(id: number | null): void {
  selectedId.value = id;
  selectedIds.value = new Set(id === null ? [] : [id]);
}
