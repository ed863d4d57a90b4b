import { signal } from '@preact/signals';
import { ensureSearchIndex, type CatalogData } from '../catalog/catalog';
import { current, leaveSearch, navigate, route } from '../browse/router';
import { narrows, parseQuery, searchAll, type Query, type SearchResult } from './search';

/** The search field's text. */
export const searchText = signal('');
/** Counts requests to focus the search field (the "/" and Ctrl+F keys). */
export const focusSearch = signal(0);

/** Puts the caret in the search field at once, within the key press that asked: letters typed
 *  right after "/" then land in the field instead of reaching the page's shortcuts. */
export function focusSearchNow(): void {
  const field = document.querySelector<HTMLInputElement>('.search-field input');
  if (field) {
    field.focus();
    field.select();
  } else focusSearch.value++;
}

let last: { data: CatalogData; query: Query; found: SearchResult } | null = null;

/** The catalog positions matching `text`, best first. Typing on narrows the previous exact
 *  results; the forgiven ones are looked for again each time. */
export function searchCatalog(data: CatalogData, text: string): { query: Query; found: SearchResult } {
  const query = parseQuery(text);
  if (last && last.data === data && last.query.phrase === query.phrase) return { query, found: last.found };
  const index = ensureSearchIndex(data);
  const within = last && last.data === data && narrows(last.query, query) ? last.found.results.slice(0, last.found.exact) : undefined;
  const found = searchAll(index, query, within);
  last = { data, query, found };
  return { query, found };
}

/** How long the results of a keystroke wait for the lyrics' answer to be drawn with them. The
 *  native index answers in about a millisecond; a page busy drawing the songs would hold an
 *  answer that came later until its frame is done, so both go into one render. */
const LYRICS_HOLD_MS = 24;

let lyricsAsked = false;
let held: { timer: ReturnType<typeof setTimeout>; show: () => void } | null = null;

/** Told by the lyrics search when the text just typed went out to the native index. */
export function noteLyricsAsked(): void {
  lyricsAsked = true;
}

/** Shows the results a keystroke held back, now: the lyrics' answer came, or the wait is over. */
export function releaseHeld(): void {
  if (!held) return;
  const { timer, show } = held;
  held = null;
  clearTimeout(timer);
  show();
}

function dropHeld(): void {
  if (held) clearTimeout(held.timer);
  held = null;
}

export function typeSearch(text: string): void {
  // A later keystroke replaces the results a former one was holding back.
  dropHeld();
  lyricsAsked = false;
  searchText.value = text;
  if (!text.trim()) {
    leaveSearch();
    return;
  }
  const from = current.value;
  const show = () => {
    // Gone elsewhere meanwhile (back, a click in the side bar): that place stays.
    if (current.value !== from) return;
    navigate({ view: 'search', q: text }, { replace: route.value.view === 'search' });
  };
  if (lyricsAsked) held = { timer: setTimeout(releaseHeld, LYRICS_HOLD_MS), show };
  else show();
}

export function clearSearch(): void {
  dropHeld();
  searchText.value = '';
  leaveSearch();
}
