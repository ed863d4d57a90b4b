// As-you-type search over title, alternate titles, author, era and credits. Each song's searchable
// text is folded once; a query's words must all occur in it, and songs are ranked by where the
// whole query matches, title first. Narrowing a query searches only the previous matches.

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
  return { title: [], alt: [], author: [], era: [], all: [] };
}

/** Adds songs [from, to) to the index; called in slices so a large catalog never blocks a frame. */
export function extendIndex(index: SearchIndex, songs: readonly Song[], from: number, to: number): void {
  for (let i = from; i < to; i++) {
    const song = songs[i];
    if (!song) continue;
    const [title, alt, author, era, credits] = searchTextOf(song);
    index.title.push(title);
    index.alt.push(alt);
    index.author.push(author);
    index.era.push(era);
    index.all.push(`${title}${SEP}${alt}${SEP}${author}${SEP}${era}${SEP}${credits}`);
  }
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
  if (query.words.length === 0) return [];
  const buckets: number[][] = Array.from({ length: RANKS }, () => []);
  const all = index.all;
  const consider = (i: number) => {
    const text = all[i];
    if (text !== undefined && matches(text, query.words)) buckets[rankOf(index, i, query.phrase)]!.push(i);
  };
  if (within) for (const i of Int32Array.from(within).sort()) consider(i);
  else for (let i = 0; i < all.length; i++) consider(i);
  return ([] as number[]).concat(...buckets);
}

/** Whether every match of `next` is also a match of `previous`, so `next` may search within its
 *  results: each new word extends or repeats a previous word. */
export function narrows(previous: Query, next: Query): boolean {
  if (previous.words.length === 0) return false;
  return previous.words.every((word) => next.words.some((n) => n.includes(word)));
}
