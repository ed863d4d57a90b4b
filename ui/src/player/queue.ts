// The play queue as a value: the songs in play order and the position of the one that plays.
// Every operation returns a new queue; the player owns the current one.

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
  nextKey: number;
}

export type Repeat = 'off' | 'all' | 'one';
export type Random = () => number;

export const EMPTY_QUEUE: Queue = { items: [], pos: -1, unshuffled: null, nextKey: 1 };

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

/** A new queue playing `ids` from `start`; with shuffle the chosen song plays first and the rest
 *  follow in random order. */
export function queueFrom(ids: readonly number[], start: number, shuffle: boolean, random: Random): Queue {
  if (ids.length === 0) return EMPTY_QUEUE;
  const at = Math.min(Math.max(start, 0), ids.length - 1);
  const items = itemsFor(ids, 1);
  const queue: Queue = { items, pos: at, unshuffled: null, nextKey: items.length + 1 };
  return shuffle ? setShuffle(queue, true, random) : queue;
}

export function setShuffle(queue: Queue, on: boolean, random: Random): Queue {
  const current = currentItem(queue);
  if (on) {
    if (queue.unshuffled || !current) return queue;
    const rest = queue.items.filter((item) => item.key !== current.key);
    return { ...queue, items: [current, ...shuffled(rest, random)], pos: 0, unshuffled: queue.items };
  }
  if (!queue.unshuffled) return queue;
  const pos = current ? queue.unshuffled.findIndex((item) => item.key === current.key) : -1;
  return { ...queue, items: queue.unshuffled, pos: Math.max(pos, current ? 0 : -1), unshuffled: null };
}

export interface Step {
  queue: Queue;
  /** The item to play, or null to stop. */
  item: QueueItem | null;
}

/**
 * The next item. `ended` says the current song played to its end: only then does repeat-one play
 * it again; a listener who asks for the next song gets the next song.
 */
export function next(queue: Queue, repeat: Repeat, ended: boolean): Step {
  const current = currentItem(queue);
  if (!current) return { queue, item: null };
  if (ended && repeat === 'one') return { queue, item: current };
  if (queue.pos + 1 < queue.items.length) {
    const moved = { ...queue, pos: queue.pos + 1 };
    return { queue: moved, item: currentItem(moved) };
  }
  if (repeat === 'off') return { queue, item: null };
  const wrapped = { ...queue, pos: 0 };
  return { queue: wrapped, item: currentItem(wrapped) };
}

/** Players restart the song when it has played a few seconds, else go back one. */
export const RESTART_AFTER = 3;

export function previous(queue: Queue, repeat: Repeat, position: number): Step {
  const current = currentItem(queue);
  if (!current) return { queue, item: null };
  if (position > RESTART_AFTER) return { queue, item: current };
  if (queue.pos > 0) {
    const moved = { ...queue, pos: queue.pos - 1 };
    return { queue: moved, item: currentItem(moved) };
  }
  if (repeat === 'all' && queue.items.length > 1) {
    const wrapped = { ...queue, pos: queue.items.length - 1 };
    return { queue: wrapped, item: currentItem(wrapped) };
  }
  return { queue, item: current };
}

/** Jumps to the item at `index` (a click in the queue). */
export function jumpTo(queue: Queue, index: number): Step {
  if (index < 0 || index >= queue.items.length) return { queue, item: currentItem(queue) };
  const moved = { ...queue, pos: index };
  return { queue: moved, item: currentItem(moved) };
}

function insertAfterCurrent(list: readonly QueueItem[], current: QueueItem | null, added: QueueItem[]): QueueItem[] {
  const at = current ? list.findIndex((item) => item.key === current.key) + 1 : list.length;
  return [...list.slice(0, at), ...added, ...list.slice(at)];
}

export function playNext(queue: Queue, ids: readonly number[]): Queue {
  if (ids.length === 0) return queue;
  const added = itemsFor(ids, queue.nextKey);
  const current = currentItem(queue);
  const items = insertAfterCurrent(queue.items, current, added);
  return {
    items,
    pos: current ? queue.pos : 0,
    unshuffled: queue.unshuffled ? insertAfterCurrent(queue.unshuffled, current, added) : null,
    nextKey: queue.nextKey + added.length,
  };
}

export function addToQueue(queue: Queue, ids: readonly number[]): Queue {
  if (ids.length === 0) return queue;
  const added = itemsFor(ids, queue.nextKey);
  return {
    items: [...queue.items, ...added],
    pos: queue.pos === -1 ? 0 : queue.pos,
    unshuffled: queue.unshuffled ? [...queue.unshuffled, ...added] : null,
    nextKey: queue.nextKey + added.length,
  };
}

/** Moves the item at `from` to `to` (indexes in play order); the current song keeps playing. */
export function move(queue: Queue, from: number, to: number): Queue {
  const n = queue.items.length;
  if (from < 0 || from >= n || to < 0 || to >= n || from === to) return queue;
  const current = currentItem(queue);
  const items = queue.items.slice();
  const [moved] = items.splice(from, 1);
  items.splice(to, 0, moved!);
  const pos = current ? items.findIndex((item) => item.key === current.key) : -1;
  return { ...queue, items, pos };
}

/** Removes the item at `index`. Removing the current song leaves the next one current (or the
 *  previous one at the end); the player decides whether to play it. */
export function removeAt(queue: Queue, index: number): Queue {
  const removed = queue.items[index];
  if (!removed) return queue;
  const items = queue.items.filter((_, i) => i !== index);
  let pos = queue.pos;
  if (index < queue.pos) pos--;
  else if (index === queue.pos) pos = Math.min(pos, items.length - 1);
  return {
    ...queue,
    items,
    pos: items.length ? pos : -1,
    unshuffled: queue.unshuffled ? queue.unshuffled.filter((item) => item.key !== removed.key) : null,
  };
}

/** Clears everything but the song that plays. */
export function clearUpcoming(queue: Queue): Queue {
  const current = currentItem(queue);
  if (!current) return EMPTY_QUEUE;
  return { ...queue, items: [current], pos: 0, unshuffled: queue.unshuffled ? [current] : null };
}

/** The items after the current one, in play order, with their indexes. */
export function upcoming(queue: Queue, limit: number): Array<{ item: QueueItem; index: number }> {
  const out: Array<{ item: QueueItem; index: number }> = [];
  for (let i = queue.pos + 1; i < queue.items.length && out.length < limit; i++) out.push({ item: queue.items[i]!, index: i });
  return out;
}
