// Where the rows of the queue panel sit: the queued songs under a "next up" heading, then the rest
// of the list under its own heading, every row of one height, so the panel can show any part of
// a queue of any length from arithmetic alone.

export const QUEUE_ROW = 52;
export const QUEUE_HEAD = 34;

export interface QueueLayout {
  /** Rows: the songs after the current one. */
  count: number;
  /** Of which the first `queued` are the listener's queued songs. */
  queued: number;
  heads: Array<{ kind: 'queued' | 'list'; top: number }>;
  height: number;
  topOf: (row: number) => number;
}

export function queueLayout(count: number, queued: number): QueueLayout {
  const rows = Math.max(0, count);
  const up = Math.min(Math.max(0, queued), rows);
  const heads: QueueLayout['heads'] = [];
  if (up > 0) heads.push({ kind: 'queued', top: 0 });
  const listHead = up > 0 ? QUEUE_HEAD + up * QUEUE_ROW : 0;
  if (rows > up) heads.push({ kind: 'list', top: listHead });
  const topOf = (row: number) => (up > 0 ? QUEUE_HEAD : 0) + row * QUEUE_ROW + (row >= up && rows > up ? QUEUE_HEAD : 0);
  return { count: rows, queued: up, heads, height: rows === 0 ? 0 : topOf(rows - 1) + QUEUE_ROW, topOf };
}

/** The rows [start, end) to render for a scroll position measured from the top of the rows. */
export function queueRowsIn(layout: QueueLayout, scrollTop: number, viewport: number, overscan: number): { start: number; end: number } {
  if (layout.count === 0) return { start: 0, end: 0 };
  // Headings only push rows down, so this errs toward a row too many, never one too few.
  const first = Math.floor((scrollTop - 2 * QUEUE_HEAD) / QUEUE_ROW);
  const last = Math.ceil((scrollTop + Math.max(0, viewport)) / QUEUE_ROW);
  return { start: Math.max(0, first - overscan), end: Math.min(layout.count, Math.max(0, last + overscan)) };
}
