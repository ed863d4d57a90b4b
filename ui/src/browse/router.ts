// Where the listener is: a history of views with back and forward, as a desktop player keeps it.
// Each history entry has a key under which the views remember their scroll place.

import { computed, signal } from '@preact/signals';
import type { CategoryKey } from '../catalog/song';

export type Route =
  | { view: 'home' }
  | { view: 'songs' }
  | { view: 'category'; cat: CategoryKey; sub: string | null }
  | { view: 'eras' }
  | { view: 'era'; era: string }
  | { view: 'song'; id: number }
  | { view: 'search'; q: string }
  | { view: 'liked' }
  | { view: 'history' }
  | { view: 'playlist'; id: string }
  | { view: 'downloads' }
  | { view: 'local'; tab: LocalTab; pick: string | null }
  | { view: 'settings' };

/** The "your music" views: every song, or grouped, with `pick` naming one album or artist. */
export type LocalTab = 'songs' | 'albums' | 'artists';

interface Entry {
  route: Route;
  key: number;
}

let nextKey = 1;
const history = signal<{ entries: Entry[]; at: number }>({ entries: [{ route: { view: 'home' }, key: 0 }], at: 0 });

export const current = computed(() => history.value.entries[history.value.at]!);
export const route = computed(() => current.value.route);
export const canGoBack = computed(() => history.value.at > 0);
export const canGoForward = computed(() => history.value.at < history.value.entries.length - 1);

function sameRoute(a: Route, b: Route): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export function navigate(to: Route, options: { replace?: boolean } = {}): void {
  const { entries, at } = history.value;
  if (sameRoute(entries[at]!.route, to)) return;
  if (options.replace) {
    const copy = entries.slice();
    copy[at] = { route: to, key: entries[at]!.key };
    history.value = { entries: copy, at };
    return;
  }
  const kept = entries.slice(Math.max(0, at + 1 - 100), at + 1);
  // The entries left behind (the oldest, and any forward ones) are never come back to.
  const live = new Set(kept.map((e) => e.key));
  for (const e of entries) if (!live.has(e.key)) places.delete(e.key);
  history.value = { entries: [...kept, { route: to, key: nextKey++ }], at: kept.length };
}

export function back(): void {
  const { entries, at } = history.value;
  if (at > 0) history.value = { entries, at: at - 1 };
}

export function forward(): void {
  const { entries, at } = history.value;
  if (at < entries.length - 1) history.value = { entries, at: at + 1 };
}

/** Leaves a search view for the place the search started from. */
export function leaveSearch(): void {
  const { entries, at } = history.value;
  if (entries[at]?.route.view !== 'search') return;
  if (at > 0) history.value = { entries: entries.slice(0, at), at: at - 1 };
  else navigate({ view: 'home' }, { replace: true });
}

export function routeTitle(r: Route, songTitle: (id: number) => string | undefined, playlistName: (id: string) => string | undefined): string {
  switch (r.view) {
    case 'home': return 'home';
    case 'songs': return 'all songs';
    case 'category': return r.sub ? `${r.cat} · ${r.sub}` : r.cat;
    case 'eras': return 'eras';
    case 'era': return r.era;
    case 'song': return songTitle(r.id) ?? 'song';
    case 'search': return `search: ${r.q}`;
    case 'liked': return 'liked songs';
    case 'history': return 'recently played';
    case 'playlist': return playlistName(r.id) ?? 'playlist';
    case 'downloads': return 'downloads';
    case 'local': return r.pick ?? (r.pick === '' ? 'no album' : 'your music');
    case 'settings': return 'settings';
  }
}

/** Scroll places by history key; a view reads its place when it mounts again. */
export const places = new Map<number, number>();
