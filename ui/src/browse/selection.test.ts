import { describe, expect, it } from 'vitest';
import { clickSelect, selectedInOrder, type Selection } from './selection';

const ORDER = [10, 20, 30, 40, 50];
const none: Selection = { ids: new Set(), anchor: null };
const plain = { shift: false, ctrl: false };
const shift = { shift: true, ctrl: false };
const ctrl = { shift: false, ctrl: true };
const both = { shift: true, ctrl: true };

function run(clicks: Array<[number, typeof plain]>, order = ORDER): Selection {
  return clicks.reduce((s, [id, mods]) => clickSelect(s, order, id, mods), none);
}

describe('list selection', () => {
  it.each([
    ['a plain click selects one', [[30, plain]], [30], 30],
    ['a second plain click replaces it', [[30, plain], [10, plain]], [10], 10],
    ['shift selects the range, either way', [[40, plain], [20, shift]], [20, 30, 40], 40],
    ['a second shift click moves the range end', [[20, plain], [50, shift], [30, shift]], [20, 30], 20],
    ['ctrl adds and removes one', [[10, plain], [30, ctrl], [50, ctrl], [30, ctrl]], [10, 50], 30],
    ['ctrl+shift adds a range to what there was', [[10, plain], [40, ctrl], [50, both]], [10, 40, 50], 40],
    ['shift with no anchor selects one', [[30, shift]], [30], 30],
  ] as Array<[string, Array<[number, typeof plain]>, number[], number]>)('%s', (_name, clicks, ids, anchor) => {
    const s = run(clicks);
    expect(selectedInOrder(s.ids, ORDER)).toEqual(ids);
    expect(s.anchor).toBe(anchor);
  });

  it('a shift click from an anchor the list no longer shows selects just the song', () => {
    const s = clickSelect({ ids: new Set([99]), anchor: 99 }, ORDER, 30, shift);
    expect([...s.ids]).toEqual([30]);
  });

  it('bulk actions take the list order and skip songs that left the list', () => {
    expect(selectedInOrder(new Set([50, 99, 10, 30]), ORDER)).toEqual([10, 30, 50]);
  });
});
