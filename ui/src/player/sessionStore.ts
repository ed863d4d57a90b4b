// The listening session kept across reloads and restarts: the queue in its order (and the order
// before shuffling), its "next up" part, the song and its position, and the open view. Stored as one setting; a
// restored session starts paused where it was.

import type { LocalTab, Route } from '../browse/router';
import { CATEGORIES } from '../catalog/song';
import type { Json } from '../shared/json';
import type { Queue, QueueItem } from './queue';

export const SESSION_KEY = 'session';

export interface SavedSession {
  ids: number[];
  pos: number;
  /** The order before shuffling, as indices into `ids`; null when not shuffled. */
  order: number[] | null;
  /** How many entries right after `pos` are "next up" entries. */
  nextUp: number;
  at: number;
  route: Route | null;
}

export function sessionOf(queue: Queue, at: number, route: Route): SavedSession {
  const index = new Map(queue.items.map((item, i) => [item.key, i]));
  const order = queue.unshuffled ? queue.unshuffled.map((item) => index.get(item.key) ?? -1).filter((i) => i >= 0) : null;
  return { ids: queue.items.map((item) => item.id), pos: queue.pos, order, nextUp: queue.nextUp, at: Math.max(0, Math.round(at * 10) / 10), route };
}

/** The saved queue with the songs that still exist; the current song falls to the next one left
 *  when it is gone (and the position with it). */
export function queueOf(saved: SavedSession, exists: (id: number) => boolean): { queue: Queue; at: number } {
  const all: QueueItem[] = saved.ids.map((id, i) => ({ key: i + 1, id }));
  const items = all.filter((item) => exists(item.id));
  if (items.length === 0) return { queue: { items: [], pos: -1, unshuffled: null, nextUp: 0, nextKey: 1 }, at: 0 };
  const wanted = all[saved.pos];
  let pos = wanted ? items.findIndex((item) => item.key >= wanted.key) : 0;
  if (pos < 0) pos = items.length - 1;
  const kept = new Set(items.map((item) => item.key));
  const unshuffled = saved.order ? saved.order.map((i) => all[i]).filter((item): item is QueueItem => !!item && kept.has(item.key)) : null;
  const at = items[pos]?.key === wanted?.key ? saved.at : 0;
  // Keys are the saved indexes plus one: the queued entries are those in (pos, pos + nextUp] that
  // are left after the song now current.
  const upTo = saved.pos + 1 + saved.nextUp;
  let nextUp = 0;
  while (pos + 1 + nextUp < items.length && items[pos + 1 + nextUp]!.key <= upTo && items[pos + 1 + nextUp]!.key > saved.pos + 1) nextUp++;
  return { queue: { items, pos, unshuffled, nextUp, nextKey: all.length + 1 }, at };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const TABS: readonly LocalTab[] = ['songs', 'albums', 'artists'];

/** A stored view, when it is one the page knows. */
export function parseRoute(value: unknown): Route | null {
  if (!isObject(value)) return null;
  switch (value['view']) {
    case 'home': case 'songs': case 'eras': case 'liked': case 'history': case 'downloads': case 'settings':
      return { view: value['view'] };
    case 'category': {
      const cat = CATEGORIES.find((c) => c.key === value['cat'])?.key;
      const sub = value['sub'];
      return cat ? { view: 'category', cat, sub: typeof sub === 'string' ? sub : null } : null;
    }
    case 'era': return typeof value['era'] === 'string' ? { view: 'era', era: value['era'] } : null;
    case 'song': return isWhole(value['id']) ? { view: 'song', id: value['id'] } : null;
    case 'search': return typeof value['q'] === 'string' && value['q'].trim() ? { view: 'search', q: value['q'] } : null;
    case 'playlist': return typeof value['id'] === 'string' ? { view: 'playlist', id: value['id'] } : null;
    case 'local': {
      const tab = TABS.find((t) => t === value['tab']) ?? 'songs';
      const pick = value['pick'];
      return { view: 'local', tab, pick: typeof pick === 'string' ? pick : null };
    }
    default: return null;
  }
}

export function parseSession(value: Json | undefined): SavedSession | null {
  if (!isObject(value)) return null;
  const ids = value['ids'];
  if (!Array.isArray(ids) || !ids.every(isWhole)) return null;
  const pos = isWhole(value['pos']) && value['pos'] >= 0 && value['pos'] < ids.length ? value['pos'] : ids.length ? 0 : -1;
  const rawOrder = value['order'];
  const order = Array.isArray(rawOrder) && rawOrder.every((i) => isWhole(i) && i >= 0 && i < ids.length) ? (rawOrder as number[]) : null;
  const rawAt = value['at'];
  const at = typeof rawAt === 'number' && Number.isFinite(rawAt) && rawAt > 0 ? rawAt : 0;
  const rawUp = value['nextUp'];
  const nextUp = isWhole(rawUp) && rawUp > 0 ? Math.min(rawUp, Math.max(0, ids.length - 1 - pos)) : 0;
  return { ids: ids as number[], pos, order, nextUp, at, route: parseRoute(value['route']) };
}
