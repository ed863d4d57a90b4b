import { describe, expect, it } from 'vitest';
import {
  addToQueue, clearUpcoming, currentId, EMPTY_QUEUE, move, next, playNext, previous, queueFrom, removeAt, setShuffle,
  type Queue, type Repeat,
} from './queue';

const ids = (q: Queue) => q.items.map((i) => i.id);
// A fixed "random" source: reverses the order under Fisher-Yates.
const reversing = () => 0.999999;
const five = () => queueFrom([1, 2, 3, 4, 5], 2, false, reversing);

describe('queue', () => {
  it('starts at the chosen song', () => {
    const q = five();
    expect(currentId(q)).toBe(3);
    expect(currentId(queueFrom([], 0, false, reversing))).toBeNull();
  });

  it.each<{ name: string; pos: number; repeat: Repeat; ended: boolean; plays: number | null }>([
    { name: 'next in the middle', pos: 2, repeat: 'off', ended: false, plays: 4 },
    { name: 'end of the queue stops', pos: 4, repeat: 'off', ended: true, plays: null },
    { name: 'repeat all wraps', pos: 4, repeat: 'all', ended: true, plays: 1 },
    { name: 'repeat one replays at the end', pos: 2, repeat: 'one', ended: true, plays: 3 },
    { name: 'repeat one still skips when asked', pos: 2, repeat: 'one', ended: false, plays: 4 },
    { name: 'repeat one at the last song, asked, stops wrapping only without repeat all', pos: 4, repeat: 'one', ended: false, plays: 1 },
  ])('$name', ({ pos, repeat, ended, plays }) => {
    const q = { ...five(), pos };
    expect(next(q, repeat, ended).item?.id ?? null).toBe(plays);
  });

  it.each<{ name: string; pos: number; at: number; repeat: Repeat; plays: number }>([
    { name: 'restarts a song that has played a while', pos: 2, at: 12, repeat: 'off', plays: 3 },
    { name: 'goes back near the start', pos: 2, at: 1, repeat: 'off', plays: 2 },
    { name: 'stays on the first song', pos: 0, at: 1, repeat: 'off', plays: 1 },
    { name: 'wraps back with repeat all', pos: 0, at: 1, repeat: 'all', plays: 5 },
  ])('previous: $name', ({ pos, at, repeat, plays }) => {
    expect(previous({ ...five(), pos }, repeat, at).item?.id).toBe(plays);
  });

  it('plays next after the current song and adds at the end', () => {
    let q = playNext(five(), [8, 9]);
    q = addToQueue(q, [7]);
    expect(ids(q)).toEqual([1, 2, 3, 8, 9, 4, 5, 7]);
    expect(currentId(q)).toBe(3);
    expect(new Set(q.items.map((i) => i.key)).size).toBe(q.items.length);
    expect(currentId(addToQueue(EMPTY_QUEUE, [4]))).toBe(4);
  });

  it('moves an item and keeps the current song current', () => {
    const q = move(five(), 4, 0);
    expect(ids(q)).toEqual([5, 1, 2, 3, 4]);
    expect(currentId(q)).toBe(3);
    expect(move(five(), 0, 9)).toEqual(five());
  });

  it.each([
    { name: 'before the current song', index: 0, after: [2, 3, 4, 5], current: 3 },
    { name: 'the current song', index: 2, after: [1, 2, 4, 5], current: 4 },
    { name: 'the current last song', index: 4, after: [1, 2, 3, 4], current: 3 },
  ])('removes $name', ({ index, after, current }) => {
    const q = removeAt(index === 4 ? { ...five(), pos: 4 } : five(), index);
    expect(ids(q)).toEqual(after);
    expect(currentId(q)).toBe(index === 4 ? 4 : current);
  });

  it('clears all but the playing song', () => {
    const q = clearUpcoming(five());
    expect(ids(q)).toEqual([3]);
    expect(currentId(q)).toBe(3);
    expect(clearUpcoming(EMPTY_QUEUE)).toEqual(EMPTY_QUEUE);
  });

  it('shuffles the others after the playing song and restores the order when turned off', () => {
    const shuffled = setShuffle(five(), true, reversing);
    expect(currentId(shuffled)).toBe(3);
    expect(shuffled.pos).toBe(0);
    expect(new Set(ids(shuffled))).toEqual(new Set([1, 2, 3, 4, 5]));

    // Songs queued while shuffled stay queued after un-shuffling, the current one still current.
    const withNext = playNext(next(shuffled, 'off', false).queue, [9]);
    const restored = setShuffle(withNext, false, reversing);
    expect(currentId(restored)).toBe(currentId(withNext));
    expect(ids(restored).slice().sort()).toEqual([1, 2, 3, 4, 5, 9]);
    expect(ids(restored).indexOf(9)).toBe(ids(restored).indexOf(currentId(withNext)!) + 1);
  });

  it('a shuffled new queue plays the chosen song first', () => {
    const q = queueFrom([1, 2, 3, 4, 5], 3, true, reversing);
    expect(q.pos).toBe(0);
    expect(currentId(q)).toBe(4);
  });
});
