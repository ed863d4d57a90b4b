import { describe, expect, it } from 'vitest';
import { addedText, uniqueName } from './playlistNames';

describe('uniqueName', () => {
  it.each([
    [[], 'New Playlist'],
    [['road trip'], 'New Playlist'],
    [['New Playlist'], 'New Playlist 2'],
    [['new playlist', 'New Playlist 2 '], 'New Playlist 3'],
    [['New Playlist', 'New Playlist 3'], 'New Playlist 2'],
  ])('taken %j -> %s', (taken, name) => {
    expect(uniqueName('New Playlist', taken)).toBe(name);
  });
});

describe('addedText', () => {
  it.each([
    [1, 0, 'added to “gym”'],
    [3, 0, '3 songs added to “gym”'],
    [0, 1, 'already in “gym”'],
    [0, 4, 'these songs are already in “gym”'],
    [2, 1, '2 songs added to “gym”; 1 already there'],
  ])('%i added, %i there already', (added, already, text) => {
    expect(addedText('gym', added, already)).toBe(text);
  });
});
