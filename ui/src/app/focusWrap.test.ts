import { describe, expect, it } from 'vitest';
import { wrapIndex } from './focusWrap';

describe('tab wrapping', () => {
  it.each<[string, number, boolean, number | null]>([
    ['tab in the middle is the browser\'s', 2, false, null],
    ['tab on the last control comes back to the first', 4, false, 0],
    ['tab from the document starts at the first', -1, false, 0],
    ['shift+tab in the middle is the browser\'s', 2, true, null],
    ['shift+tab on the first goes on from the last', 0, true, 4],
    ['shift+tab from the document starts at the last', -1, true, 4],
  ])('%s', (_, at, back, want) => {
    expect(wrapIndex(at, 5, back)).toBe(want);
  });

  it('a page without controls leaves the keys alone', () => {
    expect(wrapIndex(-1, 0, true)).toBeNull();
  });
});
