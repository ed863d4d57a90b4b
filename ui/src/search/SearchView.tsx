import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { onlyLyrics, onlyWordTimed, orderMatches, searchOrder, sortSearch } from '../browse/listState';
import { searchCatalog } from './searchState';
import { LyricsResults } from './LyricsResults';

export function SearchView({ q }: { q: string }) {
  const data = catalog.value;
  const { query, results } = useMemo(() => searchCatalog(data, q), [data, q]);
  const order = searchOrder.value;
  const lyrics = onlyLyrics.value;
  const wordTimed = onlyWordTimed.value;
  const positions = useMemo(() => orderMatches(data, results, order, { lyrics, wordTimed }), [data, results, order, lyrics, wordTimed]);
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
      after={<LyricsResults q={q} />}
    />
  );
}
