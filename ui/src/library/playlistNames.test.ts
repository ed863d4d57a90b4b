import { describe, expect, it } from 'vitest';
import { addedText, nameProblem, uniqueName } from './playlistNames';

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

describe('nameProblem', () => {
  const taken = ['Road Trip', 'gym '];
  it.each<[string, string, string | undefined, string | null]>([
    ['a fresh name will do', 'focus', undefined, null],
    ['blank is refused', '', undefined, 'a playlist needs a name'],
    ['spaces are blank too', '   ', undefined, 'a playlist needs a name'],
    ['a taken name is refused, whatever its case', 'road trip', undefined, 'there is a playlist called “Road Trip” already'],
    ['spaces around do not hide a clash', ' GYM', undefined, 'there is a playlist called “gym” already'],
    ['a playlist may keep its own name', 'ROAD TRIP', 'Road Trip', null],
    ['a rename may not take another\'s', 'gym', 'Road Trip', 'there is a playlist called “gym” already'],
  ])('%s', (_, name, own, want) => {
    expect(nameProblem(name, taken, own)).toBe(want);
  });
});
