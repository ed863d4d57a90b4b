/** Rows [start, end) that a list of fixed-height rows must render for a scroll position, with a
 *  margin of `overscan` rows on each side so that fast scrolling never shows a gap. */
export function visibleRows(scrollTop: number, viewport: number, rowHeight: number, count: number, overscan: number): { start: number; end: number } {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(0, viewport) / rowHeight) + 1;
  const start = Math.max(0, Math.min(first - overscan, count - 1));
  const end = Math.min(count, first + shown + overscan);
  return { start, end: Math.max(start, end) };
}

/** The scroll position that brings row `index` into view, or null when it is already visible. */
export function scrollToReveal(index: number, scrollTop: number, viewport: number, rowHeight: number): number | null {
  const top = index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewport) return top + rowHeight - viewport;
  return null;
}

/** How many row elements a list keeps for a viewport: every row the window can hold with its
 *  overscan on both sides, so the count does not change while the list scrolls. */
export function slotCount(viewport: number, rowHeight: number, overscan: number): number {
  if (rowHeight <= 0) return 0;
  return Math.ceil(Math.max(0, viewport) / rowHeight) + 1 + 2 * overscan;
}

/** The row each slot shows for the rows [start, end), -1 for an empty slot. Row i always lives in
 *  slot i % slots, so a row keeps its element while it stays in the window, the elements never
 *  change places in the document, and a scroll refills only the slots of the rows that enter. */
export function slotRows(start: number, end: number, slots: number): Int32Array {
  const rows = new Int32Array(Math.max(0, slots)).fill(-1);
  if (slots <= 0) return rows;
  for (let i = start; i < Math.min(end, start + slots); i++) rows[i % slots] = i;
  return rows;
}
