import { describe, expect, it } from 'vitest';
import { scrollToReveal, visibleRows } from './virtual';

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
