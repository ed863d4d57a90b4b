import { describe, expect, it } from 'vitest';
import { QUEUE_HEAD, QUEUE_ROW, queueLayout, queueRowsIn } from './queueLayout';

describe('queue panel layout', () => {
  it.each([
    { name: 'queued songs and the list', count: 5, queued: 2, heads: [['queued', 0], ['list', QUEUE_HEAD + 2 * QUEUE_ROW]], row2: 2 * QUEUE_HEAD + 2 * QUEUE_ROW },
    { name: 'the list only', count: 5, queued: 0, heads: [['list', 0]], row2: QUEUE_HEAD + 2 * QUEUE_ROW },
    { name: 'queued songs only', count: 3, queued: 3, heads: [['queued', 0]], row2: QUEUE_HEAD + 2 * QUEUE_ROW },
  ])('$name', ({ count, queued, heads, row2 }) => {
    const layout = queueLayout(count, queued);
    expect(layout.heads.map((h) => [h.kind, h.top])).toEqual(heads);
    expect(layout.topOf(2)).toBe(row2);
    expect(layout.height).toBe(layout.topOf(count - 1) + QUEUE_ROW);
  });

  it('renders the rows in view of a long queue, and every row of a short one', () => {
    const long = queueLayout(40_000, 3);
    const { start, end } = queueRowsIn(long, 20_000 * QUEUE_ROW, 600, 4);
    expect(start).toBeLessThanOrEqual(20_000 - 2);
    expect(end - start).toBeLessThan(30);
    // The rendered rows cover the viewport.
    expect(long.topOf(start)).toBeLessThanOrEqual(20_000 * QUEUE_ROW);
    expect(long.topOf(end - 1) + QUEUE_ROW).toBeGreaterThanOrEqual(20_000 * QUEUE_ROW + 600);
    expect(queueRowsIn(queueLayout(3, 0), 0, 600, 4)).toEqual({ start: 0, end: 3 });
  });
});
