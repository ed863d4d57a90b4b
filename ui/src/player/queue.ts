// The play queue as a value: the songs in play order and the position of the one that plays.
// Songs the listener queues ("play next", "add to queue") form a "next up" part right after the
// current song: it plays before the rest of the list that was started, stays in place when the
// list is shuffled, and comes along when another list starts. Every operation returns a new queue;
// the player owns the current one.

import { formatCount } from '../shared/format';

export interface QueueItem {
  /** Unique within the queue, so the same song may be queued twice. */
  key: number;
  id: number;
}

export interface Queue {
  items: readonly QueueItem[];
  /** Index of the current item, -1 when the queue is empty. */
  pos: number;
  /** The order before shuffling, kept so that turning shuffle off restores it; null when not shuffled. */
  unshuffled: readonly QueueItem[] | null;
  /** How many items right after the current one are "next up" entries. */
  nextUp: number;
  nextKey: number;
}

export type Repeat = 'off' | 'all' | 'one';
export type Random = () => number;

export const EMPTY_QUEUE: Queue = { items: [], pos: -1, unshuffled: null, nextUp: 0, nextKey: 1 };

function itemsFor(ids: readonly number[], firstKey: number): QueueItem[] {
  return ids.map((id, i) => ({ key: firstKey + i, id }));
}

function shuffled<T>(list: readonly T[], random: Random): T[] {
  const out = list.slice();
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

export function currentItem(queue: Queue): QueueItem | null {
  return queue.items[queue.pos] ?? null;
}

export function currentId(queue: Queue): number | null {
  return currentItem(queue)?.id ?? null;
}

/** The "next up" entries, in play order. */
export function nextUpItems(queue: Queue): readonly QueueItem[] {
  return queue.items.slice(queue.pos + 1, queue.pos + 1 + queue.nextUp);
}

/** A new queue playing `ids` from `start`; with shuffle the chosen song plays first and the rest
 *  follow in random order. The entries of `keep` (the "next up" part of the queue it replaces)
 *  play right after the chosen song. */
export function queueFrom(ids: readonly number[], start: number, shuffle: boolean, random: Random, keep: readonly QueueItem[] = []): Queue {
  if (ids.length === 0) return EMPTY_QUEUE;
  const at = Math.min(Math.max(start, 0), ids.length - 1);
  const firstKey = keep.reduce((max, item) => Math.max(max, item.key), 0) + 1;
  const listed = itemsFor(ids, firstKey);
  const kept = keep.map((item) => ({ ...item }));
  const items = [...listed.slice(0, at + 1), ...kept, ...listed.slice(at + 1)];
  const queue: Queue = { items, pos: at, unshuffled: null, nextUp: kept.length, nextKey: firstKey + listed.length };
  return shuffle ? setShuffle(queue, true, random) : queue;
}

/** Puts the "next up" block right after the current item of `list`, the other items in their order. */
function withBlockAfterCurrent(list: readonly QueueItem[], current: QueueItem | null, block: readonly QueueItem[]): QueueItem[] {
  const inBlock = new Set(block.map((item) => item.key));
  const rest = list.filter((item) => !inBlock.has(item.key));
  const at = current ? rest.findIndex((item) => item.key === current.key) + 1 : 0;
  return [...rest.slice(0, at), ...block, ...rest.slice(at)];
}

export function setShuffle(queue: Queue, on: boolean, random: Random): Queue {
  const current = currentItem(queue);
  const block = nextUpItems(queue);
  if (on) {
    if (queue.unshuffled || !current) return queue;
    // Queued songs keep their place and order: only the rest of the list is shuffled.
    const inBlock = new Set(block.map((item) => item.key));
    const rest = queue.items.filter((item) => item.key !== current.key && !inBlock.has(item.key));
    return { ...queue, items: [current, ...block, ...shuffled(rest, random)], pos: 0, unshuffled: queue.items };
  }
  if (!queue.unshuffled) return queue;
  const items = withBlockAfterCurrent(queue.unshuffled, current, block);
  const pos = current ? items.findIndex((item) => item.key === current.key) : -1;
  return { ...queue, items, pos: Math.max(pos, current ? 0 : -1), unshuffled: null };
}

export interface Step {
  queue: Queue;
  /** The item to play, or null to stop. */
  item: QueueItem | null;
}

/** Whether an item can play now (offline, only saved songs can). */
export type Playable = (item: QueueItem) => boolean;
const ANY: Playable = () => true;

/** The queue moved to `pos`: "next up" entries passed over on the way forward are used up. */
function movedTo(queue: Queue, pos: number): Queue {
  const passed = pos > queue.pos ? Math.min(queue.nextUp, pos - queue.pos) : 0;
  return { ...queue, pos, nextUp: pos > queue.pos ? queue.nextUp - passed : pos < queue.pos ? 0 : queue.nextUp };
}

/**
 * The next item that can play. `ended` says the current song played to its end: only then does
 * repeat-one play it again; a listener who asks for the next song gets the next song. `skipped`
 * counts the items passed over because they could not play.
 */
export function next(queue: Queue, repeat: Repeat, ended: boolean, playable: Playable = ANY): Step & { skipped: number } {
  const current = currentItem(queue);
  if (!current) return { queue, item: null, skipped: 0 };
  if (ended && repeat === 'one' && playable(current)) return { queue, item: current, skipped: 0 };
  const n = queue.items.length;
  let skipped = 0;
  for (let step = 1; step <= n; step++) {
    const at = queue.pos + step;
    if (at >= n && repeat === 'off') break;
    const index = at % n;
    if (!playable(queue.items[index]!)) {
      skipped++;
      continue;
    }
    // Wrapping around starts the list again: nothing queued is left by then.
    const moved = at < n ? movedTo(queue, index) : { ...queue, pos: index, nextUp: 0 };
    return { queue: moved, item: currentItem(moved), skipped };
  }
  return { queue, item: null, skipped };
}

/** Players restart the song when it has played a few seconds, else go back one. */
export const RESTART_AFTER = 3;

export function previous(queue: Queue, repeat: Repeat, position: number, playable: Playable = ANY): Step & { skipped: number } {
  const current = currentItem(queue);
  if (!current) return { queue, item: null, skipped: 0 };
  if (position > RESTART_AFTER) return { queue, item: current, skipped: 0 };
  const n = queue.items.length;
  let skipped = 0;
  for (let step = 1; step < n; step++) {
    const at = queue.pos - step;
    if (at < 0 && repeat !== 'all') break;
    const index = (at + n) % n;
    if (!playable(queue.items[index]!)) {
      skipped++;
      continue;
    }
    const target = queue.items[index]!;
    if (queue.nextUp === 0) {
      const moved = { ...queue, pos: index, nextUp: 0 };
      return { queue: moved, item: currentItem(moved), skipped };
    }
    // With songs queued, going back and then on again plays the same song again before them: it
    // joins the front of the "next up" part.
    const block = [current, ...nextUpItems(queue)];
    const items = withBlockAfterCurrent(queue.items, target, block);
    const kept = { ...queue, items, pos: items.findIndex((item) => item.key === target.key), nextUp: block.length };
    return { queue: kept, item: currentItem(kept), skipped };
  }
  return { queue, item: current, skipped };
}

/** Jumps to the item at `index` (a click in the queue). Queued songs not reached yet stay next up:
 *  they move along to follow the song jumped to. */
export function jumpTo(queue: Queue, index: number): Step {
  if (index < 0 || index >= queue.items.length) return { queue, item: currentItem(queue) };
  if (index > queue.pos && index <= queue.pos + queue.nextUp) {
    const moved = movedTo(queue, index);
    return { queue: moved, item: currentItem(moved) };
  }
  const target = queue.items[index]!;
  const block = nextUpItems(queue);
  const items = withBlockAfterCurrent(queue.items, target, block);
  const moved = { ...queue, items, pos: items.findIndex((item) => item.key === target.key), nextUp: block.length };
  return { queue: moved, item: currentItem(moved) };
}

function insertAfter(list: readonly QueueItem[], anchor: QueueItem | null, added: QueueItem[]): QueueItem[] {
  const at = anchor ? list.findIndex((item) => item.key === anchor.key) + 1 : 0;
  return [...list.slice(0, at), ...added, ...list.slice(at)];
}

/** Adds to the "next up" part: `first` at its start (play next), else at its end (add to queue).
 *  An empty queue starts with the first added song. */
function addNextUp(queue: Queue, ids: readonly number[], first: boolean): Queue {
  if (ids.length === 0) return queue;
  const added = itemsFor(ids, queue.nextKey);
  const current = currentItem(queue);
  const nextKey = queue.nextKey + added.length;
  if (!current) return { items: added, pos: 0, unshuffled: null, nextUp: added.length - 1, nextKey };
  const block = nextUpItems(queue);
  const anchor = first || block.length === 0 ? current : block[block.length - 1]!;
  return {
    items: insertAfter(queue.items, anchor, added),
    pos: queue.pos,
    unshuffled: queue.unshuffled ? insertAfter(queue.unshuffled, anchor, added) : null,
    nextUp: queue.nextUp + added.length,
    nextKey,
  };
}

export function playNext(queue: Queue, ids: readonly number[]): Queue {
  return addNextUp(queue, ids, true);
}

export function addToQueue(queue: Queue, ids: readonly number[]): Queue {
  return addNextUp(queue, ids, false);
}

/** Appends songs to the end of the list (autoplay going on after the queue). */
export function appendToList(queue: Queue, ids: readonly number[]): Queue {
  if (ids.length === 0) return queue;
  const added = itemsFor(ids, queue.nextKey);
  return {
    ...queue,
    items: [...queue.items, ...added],
    pos: queue.pos === -1 ? 0 : queue.pos,
    unshuffled: queue.unshuffled ? [...queue.unshuffled, ...added] : null,
    nextKey: queue.nextKey + added.length,
  };
}

/**
 * Moves the item at `from` to `to` (indexes in play order); the current song keeps playing. A song
 * moved into the "next up" part joins it, one moved past its end leaves it; moved to the part's
 * edge it stays what it was.
 */
export function move(queue: Queue, from: number, to: number): Queue {
  const n = queue.items.length;
  if (from < 0 || from >= n || to < 0 || to >= n || from === to) return queue;
  const current = currentItem(queue);
  const wasUp = from > queue.pos && from <= queue.pos + queue.nextUp;
  const items = queue.items.slice();
  const [moved] = items.splice(from, 1);
  const others = items.slice();
  items.splice(to, 0, moved!);
  const pos = current ? items.findIndex((item) => item.key === current.key) : -1;
  if (!current || moved === current) return { ...queue, items, pos, nextUp: moved === current ? 0 : queue.nextUp };
  // In the list without the moved song, the part spans (c, c + k]; landing at to, the song is
  // before the current one (to <= c), inside the part (c < to <= c + k), at its edge (c + k + 1)
  // or after it.
  const c = others.findIndex((item) => item.key === current.key);
  const k = queue.nextUp - (wasUp ? 1 : 0);
  const joins = to > c && (to <= c + k || (to === c + k + 1 && wasUp));
  return { ...queue, items, pos, nextUp: k + (joins ? 1 : 0) };
}

/** Removes the item at `index`. Removing the current song leaves the next one current (or the
 *  previous one at the end); the player decides whether to play it. */
export function removeAt(queue: Queue, index: number): Queue {
  const removed = queue.items[index];
  if (!removed) return queue;
  const items = queue.items.filter((_, i) => i !== index);
  let pos = queue.pos;
  let nextUp = queue.nextUp;
  if (index < queue.pos) pos--;
  else if (index === queue.pos) {
    pos = Math.min(pos, items.length - 1);
    // The song after it becomes current: a queued one is used up by that.
    if (nextUp > 0 && pos === queue.pos) nextUp--;
    else if (pos !== queue.pos) nextUp = 0;
  } else if (index <= queue.pos + queue.nextUp) nextUp--;
  return {
    ...queue,
    items,
    pos: items.length ? pos : -1,
    nextUp: items.length ? nextUp : 0,
    unshuffled: queue.unshuffled ? queue.unshuffled.filter((item) => item.key !== removed.key) : null,
  };
}

/** Clears everything but the song that plays. */
export function clearUpcoming(queue: Queue): Queue {
  const current = currentItem(queue);
  if (!current) return EMPTY_QUEUE;
  return { ...queue, items: [current], pos: 0, nextUp: 0, unshuffled: queue.unshuffled ? [current] : null };
}

/** The ids of an era that autoplay goes on with after the queue: those after `lastId` in the era's
 *  order, then those before it, leaving out songs the queue holds and songs that cannot play.
 *  When the queue holds the whole era, the era plays again from the song after the last one. */
export function autoplayIds(eraOrder: readonly number[], lastId: number, queued: ReadonlySet<number>, playable: (id: number) => boolean, limit: number): number[] {
  const at = eraOrder.indexOf(lastId);
  const pick = (skip: ReadonlySet<number>) => {
    const out: number[] = [];
    for (let step = 1; step <= eraOrder.length && out.length < limit; step++) {
      const id = eraOrder[(at + step + eraOrder.length) % eraOrder.length]!;
      if (id !== lastId && !skip.has(id) && playable(id)) out.push(id);
    }
    return out;
  };
  const fresh = pick(queued);
  return fresh.length > 0 ? fresh : pick(new Set());
}

/** The notice for `count` songs queued to play next (`next`) or at the end of the queue (`end`). */
export function queuedNotice(count: number, where: 'next' | 'end'): string {
  if (count === 1) return where === 'next' ? 'playing next' : 'added to the queue';
  return `${formatCount(count)} songs ${where === 'next' ? 'play next' : 'added to the queue'}`;
}
