import { signal } from '@preact/signals';
import { ensureSearchIndex, type CatalogData } from '../catalog/catalog';
import { leaveSearch, navigate, route } from '../browse/router';
import { narrows, parseQuery, searchAll, type Query, type SearchResult } from './search';

/** The search field's text. */
export const searchText = signal('');
/** Counts requests to focus the search field (the "/" and Ctrl+F keys). */
export const focusSearch = signal(0);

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

export function typeSearch(text: string): void {
  searchText.value = text;
  if (text.trim()) navigate({ view: 'search', q: text }, { replace: route.value.view === 'search' });
  else leaveSearch();
}

export function clearSearch(): void {
  searchText.value = '';
  leaveSearch();
}
