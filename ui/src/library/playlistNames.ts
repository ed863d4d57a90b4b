// Names and outcomes of playlist changes, as the page words them.

import { formatCount } from '../shared/format';

export const NEW_PLAYLIST = 'New Playlist';

/** `base`, or `base 2`, `base 3`… whichever no playlist has yet (letter case ignored). */
export function uniqueName(base: string, taken: readonly string[]): string {
  const used = new Set(taken.map((n) => n.trim().toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const name = `${base} ${n}`;
    if (!used.has(name.toLowerCase())) return name;
  }
}

/** Why a name will not do for a playlist, or null when it will: a blank one, or one another
 *  playlist has (letter case ignored). `own` is the name being changed, which may stay. */
export function nameProblem(name: string, taken: readonly string[], own?: string): string | null {
  const wanted = name.trim();
  if (!wanted) return 'a playlist needs a name';
  const key = wanted.toLowerCase();
  if (own !== undefined && own.trim().toLowerCase() === key) return null;
  const clash = taken.find((n) => n.trim().toLowerCase() === key);
  return clash === undefined ? null : `there is a playlist called ${quoted(clash.trim())} already`;
}

export function quoted(name: string): string {
  return `“${name}”`;
}

/** What adding songs to a playlist did, some of which may have been in it already. */
export function addedText(name: string, added: number, already: number): string {
  const where = quoted(name);
  if (added === 0) return already === 1 ? `already in ${where}` : `these songs are already in ${where}`;
  const what = added === 1 ? `added to ${where}` : `${formatCount(added)} songs added to ${where}`;
  return already === 0 ? what : `${what}; ${formatCount(already)} already there`;
}
