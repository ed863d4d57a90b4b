import { describe, expect, it } from 'vitest';
import { addNotice, type Toast } from './toasts';

const toast = (id: number, text: string): Toast => ({ id, kind: 'err', text, count: 1 });
const unplayable = { key: 'unplayable', many: (n: number) => `${n} songs could not be played` };

describe('addNotice', () => {
  it('merges notices of one kind into one counted notice', () => {
    let list: Toast[] = [];
    for (const [id, title] of [[1, 'a'], [2, 'b'], [3, 'c']] as const) list = addNotice(list, toast(id, `couldn't play "${title}"`), unplayable).list;
    expect(list.map((t) => t.text)).toEqual(['3 songs could not be played']);
    expect(list[0]!.id).toBe(1);
  });

  it('keeps other notices apart and shows the same text once', () => {
    let list = addNotice([], toast(1, 'x'), unplayable).list;
    list = addNotice(list, toast(2, 'saved'), undefined).list;
    const again = addNotice(list, toast(3, 'saved'), undefined);
    expect(again.shown).toBeNull();
    expect(again.list.map((t) => t.text)).toEqual(['x', 'saved']);
  });

  it('shows at most five at once, the oldest leaving first', () => {
    let list: Toast[] = [];
    for (let i = 1; i <= 7; i++) list = addNotice(list, toast(i, `n${i}`)).list;
    expect(list.map((t) => t.text)).toEqual(['n3', 'n4', 'n5', 'n6', 'n7']);
  });
});
