import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { isSaved, onlyLyrics, onlyWordTimed, orderMatches, savedOnly, searchOrder, sortSearch } from '../browse/listState';
import { library } from '../library/library';
import { searchCatalog } from './searchState';

export function SearchView({ q }: { q: string }) {
  const data = catalog.value;
  const { query, results } = useMemo(() => searchCatalog(data, q), [data, q]);
  const order = searchOrder.value;
  const lyrics = onlyLyrics.value;
  const wordTimed = onlyWordTimed.value;
  const onlySaved = savedOnly.value;
  const savedSet = onlySaved ? library.value.downloads : null;
  const positions = useMemo(
    () => orderMatches(data, results, order, { lyrics, wordTimed, saved: onlySaved ? isSaved : null }),
    [data, results, order, lyrics, wordTimed, onlySaved, savedSet],
  );
  return (
    <ListView
      kicker="search"
      title={`“${q.trim()}”`}
      setKey={`search:${query.phrase}`}
      belongs={null}
      positions={positions}
      prefiltered
      order={order}
      onSort={sortSearch}
      terms={query.words}
      empty={<p>no song matches “{q.trim()}”. titles, alternate titles, authors, eras and credits are searched.</p>}
    />
  );
}
