import { useEffect, useMemo, useState } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import type { Song } from '../catalog/song';
import { ListView } from '../browse/ListView';
import { EraCard } from '../browse/EraCard';
import { navigate } from '../browse/router';
import { isSaved, onlyLyrics, onlyWordTimed, orderMatches, savedOnly, searchOrder, sortSearch } from '../browse/listState';
import { library } from '../library/library';
import { playList } from '../player/player';
import { Cover, coverOf } from '../shared/Cover';
import { formatCount } from '../shared/format';
import { Icon } from '../shared/Icon';
import { Marked } from '../shared/Marked';
import { quoted } from '../shared/text';
import { matchingCredits, matchingEras, whyFound, type CreditMatch } from './sections';
import { searchCatalog, typeSearch } from './searchState';
import type { Query } from './search';

/** The found songs whose credits are looked through for the credits section. */
const CREDIT_SONGS = 200;
const CREDITS_AFTER_MS = 180;

/** The best match, large: a song to play at once, or the era the query names. */
function TopResult({ song, terms, query, ids }: { song: Song; terms: string[]; query: Query; ids: () => number[] }) {
  const why = whyFound(song, query);
  return (
    <div class="top-result glass" data-role="top-result" data-id={song.id}>
      <div class="section-label">top result</div>
      <div class="top-result-body">
        <Cover {...coverOf(song)} size={72} label={song.title} />
        <div class="top-result-text">
          <button class="link title ellipsis" title={song.title} onClick={() => navigate({ view: 'song', id: song.id })}>
            <Marked text={song.title} terms={terms} />
          </button>
          <div class="muted ellipsis">song · {[song.author, song.era].filter(Boolean).join(' · ')}</div>
          {why && <div class="search-why ellipsis" data-role="why">{why}</div>}
        </div>
        <button class="round primary-round" title={`play ${song.title}`} aria-label={`play ${song.title}`} data-action="play-top" onClick={() => playList(ids(), 0)}>
          <Icon name="play" size={20} filled />
        </button>
      </div>
    </div>
  );
}
import { LyricsResults } from './LyricsResults';

export function SearchView({ q }: { q: string }) {
  const data = catalog.value;
  const { query, found } = useMemo(() => searchCatalog(data, q), [data, q]);
  const order = searchOrder.value;
  const lyrics = onlyLyrics.value;
  const wordTimed = onlyWordTimed.value;
  const onlySaved = savedOnly.value;
  const savedSet = onlySaved ? library.value.downloads : null;
  const positions = useMemo(
    () => orderMatches(data, found.results, order, { lyrics, wordTimed, saved: onlySaved ? isSaved : null }),
    [data, found, order, lyrics, wordTimed, onlySaved, savedSet],
  );
  const terms = useMemo(() => [...query.words, ...found.nearWords.slice(0, 40)], [query, found]);
  const eras = useMemo(() => matchingEras(data.eras, query).slice(0, 8), [data, query]);
  // The credited names come once the typing rests: looking through the found songs' credits must
  // hold back neither the list nor the next keystroke.
  const [credits, setCredits] = useState<CreditMatch[]>([]);
  useEffect(() => {
    const timer = setTimeout(() => setCredits(matchingCredits(found.results.slice(0, CREDIT_SONGS).map((p) => data.songs[p]!), query)), CREDITS_AFTER_MS);
    return () => clearTimeout(timer);
  }, [data, found, query]);
  const top = positions.length > 0 ? data.songs[positions[0]!]! : null;
  const ids = () => Array.from(positions, (p) => data.songs[p]!.id);
  // Rows are drawn again as the list scrolls: each song's reason is worked out once per query.
  const reasonOf = useMemo(() => {
    const known = new Map<number, string | null>();
    return (song: Song) => {
      if (!known.has(song.id)) known.set(song.id, whyFound(song, query));
      return known.get(song.id)!;
    };
  }, [query]);
  // The songs the lyrics hold go between the songs and the eras.
  const inTheLyrics = <LyricsResults q={q} />;
  return (
    <ListView
      kicker="search"
      title={quoted(q)}
      setKey={`search:${query.phrase}`}
      belongs={null}
      positions={positions}
      prefiltered
      order={order}
      onSort={sortSearch}
      terms={terms}
      aside={top && <TopResult song={top} terms={terms} query={query} ids={ids} />}
      reasons={reasonOf}
      empty={<p>no song matches {quoted(q)}. titles, alternate titles, authors, eras and credits are searched.</p>}
      after={
        <>
          {inTheLyrics}
          {(eras.length > 0 || credits.length > 0) && (
            <div class="search-more">
              {eras.length > 0 && (
                <section class="search-section" data-section="eras" aria-label="eras">
                  <div class="section-label">eras</div>
                  <div class="search-strip">
                    {eras.map((era) => (
                      <EraCard key={era.name} era={era} size={56} />
                    ))}
                  </div>
                </section>
              )}
              {credits.length > 0 && (
                <section class="search-section" data-section="credits" aria-label="credits">
                  <div class="section-label">credits</div>
                  <div class="search-strip">
                    {credits.map((c) => (
                      <button key={`${c.role}:${c.name}`} class="chip credit-chip" title={`search for ${c.name}`} onClick={() => typeSearch(c.name)}>
                        {c.role} <strong>{c.name}</strong> <span class="muted">· {formatCount(c.count)}</span>
                      </button>
                    ))}
                  </div>
                </section>
              )}
            </div>
          )}
        </>
      }
    />
  );
}
