// The search field's words looked for in the lyrics: asked of the native index as the listener
// types, answered by `lyricsFound`; an answer to a query typed past is dropped.

import { batch, effect, signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { bridge } from '../bridge/handle';
import { songById } from '../catalog/catalog';
import { waitForDetail } from '../catalog/details';
import { navigate } from '../browse/router';
import { openPanel } from '../app/panel';
import { playList } from '../player/player';
import { lengthSeconds } from '../shared/format';
import { hitTarget, parseHits, type LyricsHit } from './lyricsHits';
import { noteLyricsAsked, releaseHeld, searchText } from './searchState';

export interface LyricsAnswer {
  query: string;
  hits: LyricsHit[];
}

export const lyricsAnswer = signal<LyricsAnswer | null>(null);
/** The line a song page should show and mark, when a hit without timing led there. */
export const lyricsFocus = signal<{ id: number; line: number } | null>(null);

let asked = '';
/** The latest query (of three letters or more) the index found nothing for: typing on after it
 *  narrows it. */
let foundNothing: string | null = null;

export function canSearchLyrics(): boolean {
  return typeof bridge()?.searchLyrics === 'function';
}

export function wireLyricsSearch(b: Bridge): void {
  // Asked at the keystroke itself, so the answer is on its way while the page draws the songs.
  if (typeof b.searchLyrics === 'function') effect(() => askLyrics(searchText.value));
  b.lyricsFound?.connect((query, json) => {
    if (query !== asked) return;
    performance.mark('lyrics-answer-arrived', { detail: query });
    // Songs that left the catalog since the index was built can't be shown. The songs the
    // keystroke held back are drawn in the same render.
    batch(() => {
      const hits = parseHits(json).filter((hit) => songById(hit.id) !== undefined);
      foundNothing = hits.length === 0 && query.trim().length >= 3 ? query : null;
      const shown = lyricsAnswer.value;
      // Already drawn as found empty when it was typed.
      if (!(hits.length === 0 && shown?.query === query && shown.hits.length === 0)) lyricsAnswer.value = { query, hits };
      releaseHeld();
    });
  });
}

/** Asks for the lines matching `text`. A trailing blank is kept: it ends the last word. */
export function askLyrics(text: string): void {
  const query = text.trimStart();
  if (query === asked) return;
  asked = query;
  if (!query.trim()) {
    lyricsAnswer.value = null;
    return;
  }
  const b = bridge();
  if (typeof b?.searchLyrics !== 'function') return;
  b.searchLyrics(query);
  // Words typed on after a query that found nothing find nothing either: the section is drawn
  // empty with the songs, which need not wait. The index's own answer still follows and wins.
  if (foundNothing !== null && query.startsWith(foundNothing)) lyricsAnswer.value = { query, hits: [] };
  else noteLyricsAsked();
}

/** Plays the song from the hit's word (or the line's time) with the lyrics panel open; a song
 *  without any timing opens on its page at the line instead. */
export async function openHit(hit: LyricsHit): Promise<void> {
  const song = songById(hit.id);
  if (!song) return;
  let target = hitTarget(hit, null, 0);
  if (hit.start === null) {
    const entry = await waitForDetail(hit.id);
    target = hitTarget(hit, entry.state === 'ready' ? entry.record : null, lengthSeconds(song.dur, song.len) ?? 0);
  }
  if (target.kind === 'play') {
    playList([hit.id], 0, target.at);
    openPanel('lyrics');
    return;
  }
  lyricsFocus.value = { id: hit.id, line: target.line };
  navigate({ view: 'song', id: hit.id });
}
