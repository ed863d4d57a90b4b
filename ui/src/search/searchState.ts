import { signal } from '@preact/signals';
import { ensureSearchIndex, type CatalogData } from '../catalog/catalog';
import { leaveSearch, navigate, route } from '../browse/router';
import { narrows, parseQuery, search, type Query } from './search';

/** The search field's text. */
export const searchText = signal('');
/** Counts requests to focus the search field (the "/" and Ctrl+F keys). */
export const focusSearch = signal(0);

let last: { data: CatalogData; query: Query; results: number[] } | null = null;

/** The catalog positions matching `text`, best first. Typing on narrows the previous results. */
export function searchCatalog(data: CatalogData, text: string): { query: Query; results: number[] } {
  const query = parseQuery(text);
  if (last && last.data === data && last.query.phrase === query.phrase) return { query, results: last.results };
  const index = ensureSearchIndex(data);
  const within = last && last.data === data && narrows(last.query, query) ? last.results : undefined;
  const results = search(index, query, within);
  last = { data, query, results };
  return { query, results };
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
