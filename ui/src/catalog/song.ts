import type { Json } from '../shared/json';

/** One catalog song as the served catalog holds it (short keys, as the native side writes them). */
export interface Song {
  id: number;
  title: string;
  author: string;
  path: string;
  img: string | null;
  dur: number;
  len: string | null;
  cat: string;
  era: string | null;
  created: string | null;
  plays: number;
  prod: string | null;
  eng: string | null;
  loc: string | null;
  rec: string | null;
  rel: string | null;
  prev: string | null;
  leaked: string | null;
  leakType: string | null;
  up: string | null;
  src: Json;
  alt: string[];
  disp: Json;
  sub: string | null;
  lyr: boolean;
  wt: boolean;
  est: boolean;
}

export interface CatalogFile {
  fetched: number;
  count: number;
  songs: Song[];
}

/** The song's detail record (lyrics, word timings, credits and dates). */
export interface SongDetail {
  id: number;
  lyrics: string | null;
  words: Array<[number, number, string]> | null;
  offsetMs: number;
  estimated: boolean;
  startSec: Json;
  lyricsSource: Json;
  layoutSource: Json;
  alt?: string[];
  disp?: Json;
  sub?: Json;
  prod?: string | null;
  eng?: string | null;
  loc?: string | null;
  rec?: string | null;
  rel?: string | null;
  prev?: string | null;
  leaked?: string | null;
  leakType?: string | null;
  up?: string | null;
  src?: Json;
  plays?: number;
  created?: string | null;
  bitrate?: Json;
  instrumental?: Json;
  originalName?: Json;
  editedBy?: Json;
  lyricsFrom?: string;
  offline?: boolean;
}

export const CATEGORIES = [
  { key: 'unreleased', label: 'unreleased' },
  { key: 'released', label: 'released' },
  { key: 'sessions', label: 'sessions' },
  { key: 'remasters', label: 'remasters' },
  { key: 'stems', label: 'stems' },
  { key: 'misc', label: 'misc' },
] as const;

export type CategoryKey = (typeof CATEGORIES)[number]['key'];

export function categoryLabel(cat: string): string {
  return CATEGORIES.find((c) => c.key === cat)?.label ?? cat;
}

/** A value "as delivered" by the catalog (text, number, flag, list or object) as one line of text. */
export function displayValue(value: Json | undefined): string {
  if (value === null || value === undefined || value === false || value === '') return '';
  if (value === true) return 'yes';
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number') return String(value);
  if (Array.isArray(value)) return value.map(displayValue).filter(Boolean).join(', ');
  return Object.values(value).map(displayValue).filter(Boolean).join(', ');
}
