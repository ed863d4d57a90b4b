import { describe, expect, it } from 'vitest';
import { isDoubleClick } from './drag';

describe('double-clicks on the drag area', () => {
  it('pairs two quick presses in one place, and only two', () => {
    expect(isDoubleClick(1000, 50, 10)).toBe(false);
    expect(isDoubleClick(1300, 52, 11)).toBe(true);
    // A third press starts over rather than toggling the window back.
    expect(isDoubleClick(1500, 52, 11)).toBe(false);
  });

  it.each([
    ['too slow', 2000, 50, 10],
    ['moved away', 5200, 90, 10],
  ])('%s is two single presses', (_, at, x, y) => {
    isDoubleClick(at - (at === 2000 ? 1000 : 100), 50, 10);
    expect(isDoubleClick(at, x, y)).toBe(false);
  });
});
