import { describe, expect, it } from 'vitest';
import {
  addToQueue, appendToList, autoplayIds, clearUpcoming, currentId, EMPTY_QUEUE, jumpTo, move, next, nextUpItems, playNext, previous,
  queuedNotice, queueFrom, removeAt, setShuffle, type Queue, type Repeat,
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

  it('queued songs play before the rest of the list: play next first, add to queue after them', () => {
    let q = playNext(five(), [8, 9]);
    q = addToQueue(q, [7]);
    q = playNext(q, [6]);
    expect(ids(q)).toEqual([1, 2, 3, 6, 8, 9, 7, 4, 5]);
    expect(nextUpItems(q).map((i) => i.id)).toEqual([6, 8, 9, 7]);
    expect(currentId(q)).toBe(3);
    expect(new Set(q.items.map((i) => i.key)).size).toBe(q.items.length);
    const started = addToQueue(EMPTY_QUEUE, [4, 5]);
    expect([currentId(started), nextUpItems(started).map((i) => i.id)]).toEqual([4, [5]]);
  });

  it('each song played from "next up" leaves it; the list goes on after them', () => {
    let q = addToQueue(five(), [8, 9]);
    const played: number[] = [];
    for (let step = next(q, 'off', true); step.item; step = next(q, 'off', true)) {
      q = step.queue;
      played.push(step.item.id);
      if (step.item.id === 8) expect(q.nextUp).toBe(1);
    }
    expect(played).toEqual([8, 9, 4, 5]);
    expect(q.nextUp).toBe(0);
  });

  it('a new list keeps the queued songs right after its first song', () => {
    const old = playNext(five(), [8, 9]);
    const q = queueFrom([20, 21, 22], 1, false, reversing, nextUpItems(old));
    expect(ids(q)).toEqual([20, 21, 8, 9, 22]);
    expect([currentId(q), q.nextUp]).toEqual([21, 2]);
    expect(new Set(q.items.map((i) => i.key)).size).toBe(q.items.length);
  });

  it('shuffling leaves the queued songs in their place and order, also when turned off', () => {
    const q = setShuffle(addToQueue(five(), [8, 9]), true, reversing);
    expect(ids(q).slice(0, 3)).toEqual([3, 8, 9]);
    const back = setShuffle(q, false, reversing);
    expect(ids(back)).toEqual([1, 2, 3, 8, 9, 4, 5]);
    expect(back.nextUp).toBe(2);
  });

  it.each([
    { name: 'into the list: the queued songs follow the song jumped to', to: 6, order: [1, 2, 3, 4, 5, 8, 9], current: 5, up: 2 },
    { name: 'to a queued song: those before it are passed', to: 4, order: [1, 2, 3, 8, 9, 4, 5], current: 9, up: 0 },
    { name: 'back in the list', to: 0, order: [1, 8, 9, 2, 3, 4, 5], current: 1, up: 2 },
  ])('jumps $name', ({ to, order, current, up }) => {
    const { queue: q } = jumpTo(addToQueue(five(), [8, 9]), to);
    expect([ids(q), currentId(q), q.nextUp]).toEqual([order, current, up]);
  });

  it.each([
    { name: 'a list song into the queued part joins it', from: 5, to: 4, order: [1, 2, 3, 8, 4, 9, 5], up: 3 },
    { name: 'a queued song past the part leaves it', from: 3, to: 6, order: [1, 2, 3, 9, 4, 5, 8], up: 1 },
    { name: 'a queued song at the edge stays queued', from: 3, to: 4, order: [1, 2, 3, 9, 8, 4, 5], up: 2 },
    { name: 'a list song at the edge stays in the list', from: 6, to: 5, order: [1, 2, 3, 8, 9, 5, 4], up: 2 },
  ])('moves: $name', ({ from, to, order, up }) => {
    const q = move(addToQueue(five(), [8, 9]), from, to);
    expect([ids(q), currentId(q), q.nextUp]).toEqual([order, 3, up]);
  });

  it('removing keeps the count of queued songs right', () => {
    const q = addToQueue(five(), [8, 9]);
    expect(removeAt(q, 3).nextUp).toBe(1);
    expect(removeAt(q, 6).nextUp).toBe(2);
    const current = removeAt(q, 2);
    expect([currentId(current), current.nextUp]).toEqual([8, 1]);
  });

  it('previous with songs queued plays the song that was left again before them', () => {
    const q = addToQueue(five(), [8]);
    const back = previous(q, 'off', 0).queue;
    expect([currentId(back), nextUpItems(back).map((i) => i.id)]).toEqual([2, [3, 8]]);
  });

  it.each<{ name: string; pos: number; repeat: Repeat; plays: number | null; skipped: number }>([
    { name: 'next skips what cannot play', pos: 0, repeat: 'off', plays: 4, skipped: 2 },
    { name: 'nothing after that can play: stop', pos: 3, repeat: 'off', plays: null, skipped: 1 },
    { name: 'repeat all wraps to the first that can play', pos: 3, repeat: 'all', plays: 1, skipped: 1 },
  ])('$name', ({ pos, repeat, plays, skipped }) => {
    const saved = new Set([1, 4]);
    const step = next({ ...five(), pos }, repeat, false, (item) => saved.has(item.id));
    expect([step.item?.id ?? null, step.skipped]).toEqual([plays, skipped]);
  });

  it('previous skips what cannot play', () => {
    const step = previous({ ...five(), pos: 3 }, 'off', 0, (item) => item.id !== 3 && item.id !== 2);
    expect([step.item?.id, step.skipped]).toEqual([1, 2]);
  });

  it('autoplay takes the era on after the last song, wrapping, without queued or unplayable songs', () => {
    const era = [10, 11, 12, 13, 14];
    expect(autoplayIds(era, 12, new Set([13]), (id) => id !== 10, 10)).toEqual([14, 11]);
    expect(autoplayIds(era, 99, new Set(), () => true, 2)).toEqual([10, 11]);
    expect(autoplayIds(era, 12, new Set(era), () => true, 10)).toEqual([13, 14, 10, 11]);
    const q = appendToList(five(), [6, 7]);
    expect([ids(q), currentId(q)]).toEqual([[1, 2, 3, 4, 5, 6, 7], 3]);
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

describe('the queue notices', () => {
  it.each<[number, 'next' | 'end', string]>([
    [1, 'next', 'playing next'],
    [1, 'end', 'added to the queue'],
    [12, 'next', '12 songs play next'],
    [3812, 'end', '3,812 songs added to the queue'],
    [12500, 'next', '12,500 songs play next'],
  ])('%i songs, %s', (count, where, text) => {
    expect(queuedNotice(count, where)).toBe(text);
  });
});
