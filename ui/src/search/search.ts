// As-you-type search over title, alternate titles, author, era and credits. Each song's searchable
// text is folded once; a query's words must all occur in it, and songs are ranked by where the
// whole query matches, title first. Narrowing a query searches only the previous matches.
// Typing errors are forgiven below the exact matches: a word may be a letter or two off a word of
// the song (two for longer words), with letters swapped, or be the start of one; such matches
// are found through the catalog's vocabulary of distinct words, so a keystroke compares the query
// with each distinct word once, not with every song.

import type { Song } from '../catalog/song';
import { fold } from '../shared/text';

/** Joins the fields so that no query word matches across two of them. */
const SEP = '\u0001';

export interface SearchIndex {
  title: string[];
  alt: string[];
  author: string[];
  era: string[];
  /** All fields, joined. */
  all: string[];
  /** The distinct words of every song, and the songs each occurs in. */
  vocabulary: Map<string, number[]>;
  /** The distinct words in the order they were first met, by their first letter: a typo must
   *  keep the first letter (or swap it with the second), so only these buckets are compared. */
  byFirst: Map<number, Array<[word: string, order: number]>>;
  /** A query word's near words, kept while the vocabulary stays as it is: typing on leaves the
   *  earlier words of the query as they were. */
  near: Map<string, Array<[string, number]>>;
}

export function searchTextOf(song: Song): [string, string, string, string, string] {
  const title = fold(song.title);
  const alt = song.alt.length ? fold(song.alt.join(SEP)) : '';
  const author = fold(song.author);
  const era = song.era ? fold(song.era) : '';
  const credits = fold([song.prod, song.eng, song.loc, song.up].filter(Boolean).join(SEP));
  return [title, alt, author, era, credits];
}

export function emptyIndex(): SearchIndex {
  return { title: [], alt: [], author: [], era: [], all: [], vocabulary: new Map(), byFirst: new Map(), near: new Map() };
}

/** Adds songs [from, to) to the index; called in slices so a large catalog never blocks a frame. */
export function extendIndex(index: SearchIndex, songs: readonly Song[], from: number, to: number): void {
  if (from < to) index.near.clear();
  for (let i = from; i < to; i++) {
    const song = songs[i];
    if (!song) continue;
    const [title, alt, author, era, credits] = searchTextOf(song);
    index.title.push(title);
    index.alt.push(alt);
    index.author.push(author);
    index.era.push(era);
    const all = `${title}${SEP}${alt}${SEP}${author}${SEP}${era}${SEP}${credits}`;
    index.all.push(all);
    for (const word of new Set(wordsOf(all))) {
      const songs = index.vocabulary.get(word);
      if (songs) songs.push(i);
      else {
        const entry: [string, number] = [word, index.vocabulary.size];
        index.vocabulary.set(word, [i]);
        const first = word.charCodeAt(0);
        const bucket = index.byFirst.get(first);
        if (bucket) bucket.push(entry);
        else index.byFirst.set(first, [entry]);
      }
    }
  }
}

/** The words of a folded text: runs of letters and digits (anything beyond ASCII counts as a letter). */
export function wordsOf(folded: string): string[] {
  return folded.split(/[^a-z0-9\u0080-\uffff]+/).filter((w) => w.length > 0);
}

export function buildIndex(songs: readonly Song[]): SearchIndex {
  const index = emptyIndex();
  extendIndex(index, songs, 0, songs.length);
  return index;
}

export interface Query {
  /** The folded query, words joined by single blanks. */
  phrase: string;
  words: string[];
}

export function parseQuery(text: string): Query {
  const words = fold(text).split(/\s+/).filter((w) => w.length > 0);
  return { phrase: words.join(' '), words };
}

function isWordStart(text: string, at: number): boolean {
  if (at === 0) return true;
  const before = text.charCodeAt(at - 1);
  // Letters and digits continue a word; anything else (blank, punctuation, separator) ends one.
  return !((before >= 97 && before <= 122) || (before >= 48 && before <= 57) || before > 127);
}

const RANKS = 6;

/** 0 best: title starts with the query; 1 a title word does; 2 the title holds it; 3 an alternate
 *  title; 4 the author or era; 5 the words are spread over the fields or only in the credits. */
function rankOf(index: SearchIndex, i: number, phrase: string): number {
  const title = index.title[i] ?? '';
  const at = title.indexOf(phrase);
  if (at === 0) return 0;
  if (at > 0) {
    let k = at;
    while (k !== -1) {
      if (isWordStart(title, k)) return 1;
      k = title.indexOf(phrase, k + 1);
    }
    return 2;
  }
  if ((index.alt[i] ?? '').includes(phrase)) return 3;
  if ((index.author[i] ?? '').includes(phrase) || (index.era[i] ?? '').includes(phrase)) return 4;
  return 5;
}

function matches(all: string, words: readonly string[]): boolean {
  for (const word of words) if (!all.includes(word)) return false;
  return true;
}

/**
 * The catalog positions of the songs that match, best first, equal ranks in catalog order.
 * `within`, when given, limits the search to those positions (in any order): the results of a
 * query that this one narrows.
 */
export function search(index: SearchIndex, query: Query, within?: readonly number[]): number[] {
  return searchAll(index, query, within).results;
}

/** How many typing errors a query word of this length may carry. */
export function allowedErrors(length: number): number {
  return length <= 3 ? 0 : length <= 6 ? 1 : 2;
}

/**
 * The edit distance (insertions, deletions, substitutions and swaps of two neighbours) between
 * `word` and `token` or any start of `token`, when it is at most `max`; else max + 1. `rows` is
 * scratch space, reused between calls.
 */
export function typoDistance(word: string, token: string, max: number, rows: Int32Array[] = scratchRows(word.length, token.length)): number {
  const m = word.length;
  const n = Math.min(token.length, m + max);
  if (token.length < m - max) return max + 1;
  for (let j = 0; j <= n; j++) rows[0]![j] = j;
  let best = max + 1;
  for (let i = 1; i <= m; i++) {
    const row = rows[i]!;
    const up = rows[i - 1]!;
    row[0] = i;
    let rowMin = i;
    const a = word.charCodeAt(i - 1);
    for (let j = 1; j <= n; j++) {
      const b = token.charCodeAt(j - 1);
      let d = Math.min(up[j]! + 1, row[j - 1]! + 1, up[j - 1]! + (a === b ? 0 : 1));
      if (i > 1 && j > 1 && a === token.charCodeAt(j - 2) && word.charCodeAt(i - 2) === b) d = Math.min(d, rows[i - 2]![j - 2]! + 1);
      row[j] = d;
      if (d < rowMin) rowMin = d;
    }
    // Every later row only grows from here.
    if (rowMin > max) return max + 1;
  }
  // The whole token, or a start of it at least as long as the word (the word typed so far): a
  // shorter start would let "harbr" find "harrow" through "harr".
  const last = rows[m]!;
  if (token.length <= n) best = last[token.length]!;
  for (let j = m; j <= n; j++) if (last[j]! < best) best = last[j]!;
  return Math.min(best, max + 1);
}

function scratchRows(m: number, n: number): Int32Array[] {
  return Array.from({ length: m + 1 }, () => new Int32Array(Math.max(n, m) + 8));
}

export interface SearchResult {
  /** Catalog positions, best first: the exact matches, then the forgiven ones. */
  results: number[];
  /** How many of `results` are exact matches. */
  exact: number;
  /** The words of the catalog that the forgiven matches were found by, to mark them. */
  nearWords: string[];
}

/** The near words worth remembering; beyond this the memory starts afresh. */
const NEAR_KEPT = 512;

/** The vocabulary's words within `max` errors of `word` that do not hold it, with their errors,
 *  in vocabulary order. */
function nearWordsOf(index: SearchIndex, word: string, max: number, rows: Int32Array[]): Array<[string, number]> {
  const known = index.near.get(word);
  if (known) return known;
  // The first letter is rarely the wrong one, and without it "night" would find "light": it
  // must be right, or swapped with the second.
  const same = index.byFirst.get(word.charCodeAt(0)) ?? [];
  const swapped = word.length > 1 && word.charCodeAt(1) !== word.charCodeAt(0) ? (index.byFirst.get(word.charCodeAt(1)) ?? []) : [];
  const out: Array<[string, number, number]> = [];
  const look = (bucket: ReadonlyArray<readonly [string, number]>, swap: boolean) => {
    for (let k = 0; k < bucket.length; k++) {
      const [token, order] = bucket[k]!;
      if (swap && token.charCodeAt(1) !== word.charCodeAt(0)) continue;
      if (token.length > 60 || token.includes(word)) continue;
      const d = typoDistance(word, token, max, rows);
      if (d <= max) out.push([token, d, order]);
    }
  };
  look(same, false);
  look(swapped, true);
  // Both buckets keep the vocabulary's order; merged back into it.
  if (swapped.length > 0) out.sort((a, b) => a[2] - b[2]);
  const near = out.map(([token, d]) => [token, d] as [string, number]);
  if (index.near.size >= NEAR_KEPT) index.near.clear();
  index.near.set(word, near);
  return near;
}

/** The songs that match with typing errors forgiven and are not exact matches, fewest errors
 *  first, then in catalog order. */
function forgiven(index: SearchIndex, words: readonly string[], exactSet: Uint8Array): { results: number[]; nearWords: string[] } {
  const fuzzyWords = words.map((w) => allowedErrors(w.length));
  if (fuzzyWords.every((k) => k === 0)) return { results: [], nearWords: [] };
  // For each query word, the least errors by which each candidate holds it (255: not at all).
  // Only a song that holds some near word can be a forgiven match.
  const errors = new Map<number, Uint8Array>();
  const nearWords: string[] = [];
  const nearByWord: string[][] = words.map(() => []);
  const rows = scratchRows(24, 64);
  words.forEach((word, w) => {
    const max = fuzzyWords[w]!;
    if (max === 0 || word.length > 24) return;
    for (const [token, d] of nearWordsOf(index, word, max, rows)) {
      nearWords.push(token);
      nearByWord[w]!.push(token);
      for (const p of index.vocabulary.get(token)!) {
        if (exactSet[p]) continue;
        let e = errors.get(p);
        if (!e) errors.set(p, (e = new Uint8Array(words.length).fill(255)));
        if (e[w]! > d) e[w] = d;
      }
    }
  });
  const found: Array<{ p: number; cost: number; inTitle: number }> = [];
  const all = index.all;
  for (const [p, e] of errors) {
    let cost = 0;
    let near = false;
    for (let w = 0; w < words.length; w++) {
      const held = all[p]!.includes(words[w]!);
      if (e[w] === 255 && !held) {
        cost = -1;
        break;
      }
      if (e[w] !== 255 && !held) {
        near = true;
        cost += e[w]!;
      }
    }
    if (cost >= 0 && near) found.push({ p, cost, inTitle: 0 });
  }
  // Among equal errors, songs whose title holds the words come first.
  for (const f of found) {
    const title = index.title[f.p] ?? '';
    f.inTitle = words.reduce((hits, word, w) => hits + (title.includes(word) || nearByWord[w]!.some((t) => title.includes(t)) ? 1 : 0), 0);
  }
  found.sort((a, b) => a.cost - b.cost || b.inTitle - a.inTitle || a.p - b.p);
  return { results: found.map((f) => f.p), nearWords };
}

/** The exact matches (narrowed to `within` when given) and then the forgiven ones. */
export function searchAll(index: SearchIndex, query: Query, within?: readonly number[]): SearchResult {
  if (query.words.length === 0) return { results: [], exact: 0, nearWords: [] };
  const exact = exactSearch(index, query, within);
  const exactSet = new Uint8Array(index.all.length);
  for (const p of exact) exactSet[p] = 1;
  const near = forgiven(index, query.words, exactSet);
  return { results: exact.concat(near.results), exact: exact.length, nearWords: near.nearWords };
}

function exactSearch(index: SearchIndex, query: Query, within?: readonly number[]): number[] {
  const buckets: number[][] = Array.from({ length: RANKS }, () => []);
  const all = index.all;
  const consider = (i: number) => {
    const text = all[i];
    if (text !== undefined && matches(text, query.words)) buckets[rankOf(index, i, query.phrase)]!.push(i);
  };
  if (within && within.length * 16 < all.length) for (const i of Int32Array.from(within).sort()) consider(i);
  else if (within) {
    // A wide narrowing: marking the members and walking the catalog beats sorting them.
    const member = new Uint8Array(all.length);
    for (const i of within) member[i] = 1;
    for (let i = 0; i < all.length; i++) if (member[i]) consider(i);
  } else for (let i = 0; i < all.length; i++) consider(i);
  return ([] as number[]).concat(...buckets);
}

/** Whether every match of `next` is also a match of `previous`, so `next` may search within its
 *  results: each new word extends or repeats a previous word. */
export function narrows(previous: Query, next: Query): boolean {
  if (previous.words.length === 0) return false;
  return previous.words.every((word) => next.words.some((n) => n.includes(word)));
}
