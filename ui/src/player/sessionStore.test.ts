import { describe, expect, it } from 'vitest';
import { addToQueue, nextUpItems, queueFrom, setShuffle } from './queue';
import { parseRoute, parseSession, queueOf, sessionOf } from './sessionStore';

describe('the saved session', () => {
  it('keeps the queue, its unshuffled order, the song and the place through a round trip', () => {
    let n = 0;
    const random = () => ((n = (n * 7 + 3) % 11) / 11);
    const queue = setShuffle(queueFrom([10, 20, 30, 40, 50], 2, false, random), true, random);
    const saved = parseSession(JSON.parse(JSON.stringify(sessionOf(queue, 61.23, { view: 'era', era: 'Glass' }))))!;
    const back = queueOf(saved, () => true);
    expect(back.queue.items.map((i) => i.id)).toEqual(queue.items.map((i) => i.id));
    expect(back.queue.items[back.queue.pos]!.id).toBe(queue.items[queue.pos]!.id);
    expect(back.queue.unshuffled!.map((i) => i.id)).toEqual([10, 20, 30, 40, 50]);
    expect(back.at).toBe(61.2);
    expect(saved.route).toEqual({ view: 'era', era: 'Glass' });
  });

  it.each([
    { name: 'kept as saved', gone: [], current: 20, up: [60, 70] },
    { name: 'a gone queued song leaves the part', gone: [60], current: 20, up: [70] },
    { name: 'a gone current song: the first queued one plays', gone: [20], current: 60, up: [70] },
  ])('next up through a round trip: $name', ({ gone, current, up }) => {
    const queue = addToQueue(queueFrom([10, 20, 30], 1, false, Math.random), [60, 70]);
    const saved = parseSession(JSON.parse(JSON.stringify(sessionOf(queue, 5, { view: 'home' }))))!;
    const back = queueOf(saved, (id) => !gone.includes(id)).queue;
    expect([back.items[back.pos]!.id, nextUpItems(back).map((i) => i.id)]).toEqual([current, up]);
  });

  it.each([
    { name: 'gone songs leave the queue', ids: [1, 2, 3, 4], pos: 2, gone: [1], want: [2, 3, 4], current: 3, at: 40 },
    { name: 'a gone current song gives way to the next, from its start', ids: [1, 2, 3], pos: 1, gone: [2], want: [1, 3], current: 3, at: 0 },
    { name: 'the last song gone falls back to the one before', ids: [1, 2, 3], pos: 2, gone: [3], want: [1, 2], current: 2, at: 0 },
    { name: 'nothing left', ids: [1], pos: 0, gone: [1], want: [], current: null, at: 0 },
  ])('$name', ({ ids, pos, gone, want, current, at }) => {
    const back = queueOf({ ids, pos, order: null, nextUp: 0, at: 40, route: null }, (id) => !gone.includes(id));
    expect(back.queue.items.map((i) => i.id)).toEqual(want);
    expect(back.queue.items[back.queue.pos]?.id ?? null).toBe(current);
    expect(back.at).toBe(at);
  });

  it.each([
    ['not an object', 'session', null],
    ['ids not numbers', { ids: ['1'], pos: 0 }, null],
    ['next up past the end', { ids: [5, 6, 7], pos: 1, nextUp: 4 }, { ids: [5, 6, 7], pos: 1, order: null, nextUp: 1, at: 0, route: null }],
    ['position out of range', { ids: [5, 6], pos: 9, at: -3 }, { ids: [5, 6], pos: 0, order: null, nextUp: 0, at: 0, route: null }],
    ['order out of range', { ids: [5, 6], pos: 1, order: [0, 7], at: 12 }, { ids: [5, 6], pos: 1, order: null, nextUp: 0, at: 12, route: null }],
  ] as const)('a damaged setting: %s', (_name, value, want) => {
    expect(parseSession(value as never)).toEqual(want);
  });

  it.each([
    [{ view: 'playlist', id: 'p1' }, { view: 'playlist', id: 'p1' }],
    [{ view: 'category', cat: 'stems', sub: 7 }, { view: 'category', cat: 'stems', sub: null }],
    [{ view: 'category', cat: 'nope' }, null],
    [{ view: 'search', q: '  ' }, null],
    [{ view: 'song', id: 1.5 }, null],
    [{ view: 'unknown' }, null],
  ])('route %j', (value, want) => {
    expect(parseRoute(value)).toEqual(want);
  });
});
