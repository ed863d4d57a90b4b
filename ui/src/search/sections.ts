// The parts of the search results beyond the song list: the eras and the credited people whose
// names match, and why a song was found when only its credits hold the query.

import type { Song } from '../catalog/song';
import { fold } from '../shared/text';
import { allowedErrors, typoDistance, wordsOf, type Query } from './search';

/** Whether every query word is in the folded text, exactly or with the errors search forgives;
 *  the errors it took, or null. */
const scratch = Array.from({ length: 26 }, () => new Int32Array(72));

export function nameMatch(folded: string, words: readonly string[]): number | null {
  const tokens = wordsOf(folded);
  let cost = 0;
  for (const word of words) {
    if (folded.includes(word)) continue;
    const max = allowedErrors(word.length);
    let best = max + 1;
    if (word.length > 24) return null;
    for (const token of tokens) {
      if (token.length > 60 || (token[0] !== word[0] && (token[0] !== word[1] || token[1] !== word[0]))) continue;
      best = Math.min(best, typoDistance(word, token, max, scratch));
    }
    if (best > max) return null;
    cost += best;
  }
  return cost;
}

export interface EraLike {
  name: string;
}

/** The eras whose names match, exact ones first. */
export function matchingEras<T extends EraLike>(eras: readonly T[], query: Query): T[] {
  if (query.words.length === 0) return [];
  return eras
    .map((era) => ({ era, cost: nameMatch(fold(era.name), query.words) }))
    .filter((m): m is { era: T; cost: number } => m.cost !== null)
    .sort((a, b) => a.cost - b.cost)
    .map((m) => m.era);
}

const ROLES = [
  ['prod', 'produced by'],
  ['eng', 'engineered by'],
  ['loc', 'recorded at'],
  ['up', 'uploaded by'],
] as const;

/** The people (or places) of one credit field: the catalog joins them with dots, commas, line
 *  breaks, ampersands or slashes. */
export function creditNames(text: string | null): string[] {
  if (!text) return [];
  return text.split(/\s*(?:[\u00b7,;&/\n\r]|\s(?:and|x)\s)\s*/i).map((n) => n.trim()).filter((n) => n.length > 0);
}

export interface Credit {
  role: string;
  name: string;
}

/** The credits of a song whose names hold a query word that its title, alternate titles, author
 *  and era do not: the reason the song was found. Empty when those hold every word. */
export function creditsFound(song: Song, query: Query): Credit[] {
  const main = fold([song.title, ...song.alt, song.author, song.era ?? ''].join(' '));
  const missing = query.words.filter((word) => nameMatch(main, [word]) === null);
  if (missing.length === 0) return [];
  const out: Credit[] = [];
  for (const [key, role] of ROLES) {
    for (const name of creditNames(song[key])) {
      const folded = fold(name);
      if (missing.some((w) => nameMatch(folded, [w]) !== null)) out.push({ role, name });
    }
  }
  return out;
}

/** Why a song was found, when its credits found it: "produced by Yuki Tan". */
export function whyFound(song: Song, query: Query): string | null {
  const credit = creditsFound(song, query)[0];
  return credit ? `${credit.role} ${credit.name}` : null;
}

export interface CreditMatch extends Credit {
  count: number;
}

/** The credited names among the results, with how many of the found songs carry each, the most
 *  first. Only the first `limit` songs are looked at, so a wide query stays quick. */
export function matchingCredits(songs: readonly Song[], query: Query, limit = 600, shown = 6): CreditMatch[] {
  const counts = new Map<string, CreditMatch>();
  for (const song of songs.slice(0, limit)) {
    for (const credit of creditsFound(song, query)) {
      const key = `${credit.role}\u0001${fold(credit.name)}`;
      const known = counts.get(key);
      if (known) known.count++;
      else counts.set(key, { ...credit, count: 1 });
    }
  }
  return [...counts.values()].sort((a, b) => b.count - a.count || a.name.localeCompare(b.name)).slice(0, shown);
}
