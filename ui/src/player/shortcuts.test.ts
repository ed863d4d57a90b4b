import { describe, expect, it } from 'vitest';
import { shortcutFor, type KeyLike } from './shortcuts';

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods });

describe('shortcuts', () => {
  it.each([
    [key(' '), false, 'togglePlay'],
    [key('ArrowLeft'), false, 'seekBack'],
    [key('ArrowRight'), false, 'seekForward'],
    [key('ArrowUp'), false, 'volumeUp'],
    [key('ArrowDown'), false, 'volumeDown'],
    [key('N'), false, 'next'],
    [key('p'), false, 'previous'],
    [key('l'), false, 'lyrics'],
    [key('M'), false, 'mute'],
    [key('/'), false, 'search'],
    [key('f', { ctrlKey: true }), false, 'search'],
    [key('f', { ctrlKey: true }), true, 'search'],
    [key('Escape'), true, 'escape'],
    [key('ArrowLeft', { altKey: true }), false, 'back'],
    [key('n'), true, null],
    [key(' '), true, null],
    [key('/'), true, null],
    [key('n', { ctrlKey: true }), false, null],
    [key('x'), false, null],
    [key('?'), false, 'help'],
    [key('?'), true, null],
  ])('%o typing=%s -> %s', (e, typing, action) => {
    expect(shortcutFor(e, typing)).toBe(action);
  });
});
