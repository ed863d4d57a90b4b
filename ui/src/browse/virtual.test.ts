import { describe, expect, it } from 'vitest';
import { scrollToReveal, slotCount, slotRows, visibleRows } from './virtual';

describe('visible rows', () => {
  it.each([
    { name: 'top of a long list', top: 0, view: 500, count: 40000, rows: { start: 0, end: 16 } },
    { name: 'middle', top: 5200, view: 500, count: 40000, rows: { start: 95, end: 116 } },
    { name: 'bottom', top: 40000 * 52 - 500, view: 500, count: 40000, rows: { start: 39985, end: 40000 } },
    { name: 'short list', top: 0, view: 500, count: 3, rows: { start: 0, end: 3 } },
    { name: 'empty', top: 0, view: 500, count: 0, rows: { start: 0, end: 0 } },
    { name: 'scrolled past a shrunk list', top: 99999, view: 500, count: 10, rows: { start: 9, end: 10 } },
  ])('$name', ({ top, view, count, rows }) => {
    expect(visibleRows(top, view, 52, count, 5)).toEqual(rows);
  });

  it('renders the same number of rows whatever the catalog size', () => {
    const size = (count: number) => {
      const r = visibleRows(count * 26, 800, 52, count, 6);
      return r.end - r.start;
    };
    expect(size(4000)).toBe(size(40000));
  });

  it('scrolls only as far as needed to reveal a row', () => {
    expect(scrollToReveal(10, 0, 260, 52)).toBe(10 * 52 + 52 - 260);
    expect(scrollToReveal(2, 520, 260, 52)).toBe(104);
    expect(scrollToReveal(11, 520, 260, 52)).toBeNull();
  });
});

describe('row slots', () => {
  const ROW = 56;
  const VIEW = 700;
  const OVERSCAN = 4;
  const slots = slotCount(VIEW, ROW, OVERSCAN);
  const windowAt = (top: number, count: number) => {
    const { start, end } = visibleRows(top, VIEW, ROW, count, OVERSCAN);
    return { start, end, rows: slotRows(start, end, slots) };
  };
  const shown = (rows: Int32Array) => [...rows].filter((i) => i >= 0).sort((a, b) => a - b);
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => from + k);

  it.each([
    { name: 'top of the list', top: 0, count: 40000 },
    { name: 'a row boundary mid-list', top: 56 * 1000, count: 40000 },
    { name: 'between boundaries', top: 56 * 1000 + 31, count: 4000 },
    { name: 'end of the list', top: 56 * 4000 - VIEW, count: 4000 },
    { name: 'shorter than the window', top: 0, count: 5 },
  ])('holds exactly the rows of the window: $name', ({ top, count }) => {
    const w = windowAt(top, count);
    expect(w.end - w.start).toBeLessThanOrEqual(slots);
    expect(shown(w.rows)).toEqual(range(w.start, w.end));
  });

  it('keeps every row that stays in the window in its slot and refills only the slots of rows that enter', () => {
    // From the top (overscan cut short) into the middle and on by less than a window, as one
    // scrolled frame does, then by a few pixels within one row.
    for (const [from, to] of [[0, 200], [56 * 500, 56 * 500 + 200], [56 * 500 + 10, 56 * 500 + 40], [56 * 3000, 56 * 2990]] as const) {
      const a = windowAt(from, 4000);
      const b = windowAt(to, 4000);
      let refilled = 0;
      for (let s = 0; s < slots; s++) {
        const before = a.rows[s]!;
        const after = b.rows[s]!;
        if (before >= 0 && after >= 0 && before !== after) refilled++;
        if (before >= b.start && before < b.end) expect(after).toBe(before);
      }
      const entered = range(b.start, b.end).filter((i) => i < a.start || i >= a.end).length;
      expect(refilled).toBeLessThanOrEqual(entered);
    }
  });

  it('keeps the number of slots while the list scrolls, whatever its size', () => {
    expect(windowAt(0, 40000).rows.length).toBe(windowAt(56 * 20000, 40000).rows.length);
    expect(slotCount(VIEW, ROW, OVERSCAN)).toBe(Math.ceil(VIEW / ROW) + 1 + 2 * OVERSCAN);
    expect(slotRows(0, 0, slots).every((i) => i === -1)).toBe(true);
  });
});
