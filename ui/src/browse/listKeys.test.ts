import { describe, expect, it } from 'vitest';
import { listKeyIntent, type ListIntent, type ListKey } from './listKeys';

const press = (key: string, mods: Partial<ListKey> = {}): ListKey => ({ key, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...mods });

describe('list keys', () => {
  it.each<[string, ListKey, number, ListIntent | null]>([
    ['down from nothing lands on the first row', press('ArrowDown'), -1, { kind: 'move', to: 0, select: 'only' }],
    ['up from nothing lands on the first row too', press('ArrowUp'), -1, { kind: 'move', to: 0, select: 'only' }],
    ['down stops at the last row', press('ArrowDown'), 9, { kind: 'move', to: 9, select: 'only' }],
    ['up stops at the first row', press('ArrowUp'), 0, { kind: 'move', to: 0, select: 'only' }],
    ['page down moves a view', press('PageDown'), 2, { kind: 'move', to: 6, select: 'only' }],
    ['page down stops at the end', press('PageDown'), 8, { kind: 'move', to: 9, select: 'only' }],
    ['page up stops at the start', press('PageUp'), 2, { kind: 'move', to: 0, select: 'only' }],
    ['home and end', press('End'), 3, { kind: 'move', to: 9, select: 'only' }],
    ['shift grows a range', press('ArrowDown', { shiftKey: true }), 3, { kind: 'move', to: 4, select: 'range' }],
    ['ctrl moves the cursor alone', press('Home', { ctrlKey: true }), 3, { kind: 'move', to: 0, select: 'keep' }],
    ['a cursor past a shrunk list comes back inside', press('ArrowUp'), 40, { kind: 'move', to: 8, select: 'only' }],
    ['enter plays from the cursor', press('Enter'), 4, { kind: 'play', at: 4 }],
    ['the menu key opens the row menu', press('ContextMenu'), 4, { kind: 'menu', at: 4 }],
    ['shift+F10 opens it too', press('F10', { shiftKey: true }), 4, { kind: 'menu', at: 4 }],
    ['plain F10 is not the menu', press('F10'), 4, null],
    ['space selects the cursor row', press(' '), 5, { kind: 'select', at: 5, select: 'only' }],
    ['ctrl+space toggles it', press(' ', { ctrlKey: true }), 5, { kind: 'select', at: 5, select: 'toggle' }],
    ['shift+space selects up to it', press(' ', { shiftKey: true }), 5, { kind: 'select', at: 5, select: 'range' }],
    ['ctrl+A selects all', press('a', { ctrlKey: true }), 5, { kind: 'all' }],
    ['cmd+A on a Mac keyboard too', press('A', { metaKey: true }), 5, { kind: 'all' }],
    ['escape clears', press('Escape'), 5, { kind: 'clear' }],
    ['alt keys belong to the page (back, forward)', press('ArrowLeft', { altKey: true }), 5, null],
    ['letters belong to the page shortcuts', press('n'), 5, null],
  ])('%s', (_, key, cursor, want) => {
    expect(listKeyIntent(key, cursor, 10, 4)).toEqual(want);
  });

  it('an empty list takes no keys', () => {
    expect(listKeyIntent(press('ArrowDown'), -1, 0, 4)).toBeNull();
    expect(listKeyIntent(press('Enter'), -1, 0, 4)).toBeNull();
  });
});
