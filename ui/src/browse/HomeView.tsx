import { useMemo } from 'preact/hooks';
import { catalog, catalogSongCount, lyricsSongCount, songById } from '../catalog/catalog';
import { CATEGORIES, type Song } from '../catalog/song';
import { latestPlays } from '../library/history';
import { library } from '../library/library';
import { Cover, coverOf } from '../shared/Cover';
import { formatCount, formatPlays, songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { useRoving } from '../shared/roving';
import { currentSong, playList } from '../player/player';
import { EraCard } from './EraCard';
import { listOrder } from './listState';
import { navigate } from './router';
import { SongCard } from './SongCard';

const RECENT = 12;
const TOP = 10;

function greeting(): string {
  const h = new Date().getHours();
  return h < 5 ? 'still up' : h < 12 ? 'good morning' : h < 18 ? 'good afternoon' : 'good evening';
}

/** A row of song cards under a heading; a card plays the row from itself. */
function CardShelf({ name, title, songs, seeAll }: { name: string; title: string; songs: readonly Song[]; seeAll: () => void }) {
  const row = useRoving<HTMLDivElement>('row');
  return (
    <div class="shelf" data-shelf={name}>
      <div class="shelf-head">
        <h2>{title}</h2>
        <button class="pill ghost small" onClick={seeAll}>
          see all
        </button>
      </div>
      <div class="card-row" ref={row}>
        {songs.map((song, i) => (
          <SongCard key={song.id} song={song} onPlay={() => playList(songs.map((s) => s.id), i)} />
        ))}
      </div>
    </div>
  );
}

export function HomeView() {
  const data = catalog.value;
  const recent = data.songs.slice(0, RECENT);
  const top = useMemo(() => {
    const order = data.songs.map((_, i) => i).filter((i) => data.songs[i]!.plays > 0);
    order.sort((a, b) => data.songs[b]!.plays - data.songs[a]!.plays || a - b);
    return order.slice(0, TOP).map((i) => data.songs[i]!);
  }, [data]);
  const eras = useMemo(() => data.eras.slice().reverse(), [data]);
  const lastPlayed = library.value.history.length;
  const again = useMemo(
    () => latestPlays(library.value.history).map((p) => songById(p.id)).filter((s): s is Song => !!s).slice(0, RECENT),
    [data, library.value.history],
  );
  const lyricsCount = useMemo(() => lyricsSongCount(data), [data]);
  const topList = useRoving<HTMLOListElement>('column');
  const eraRow = useRoving<HTMLDivElement>('row');

  return (
    <section class="page home">
      <header class="home-hero">
        <div>
          <div class="kicker">sonvey player</div>
          <h1 class="hero-title">{greeting()}.</h1>
          <p class="hero-sub muted">
            {formatCount(catalogSongCount(data))} songs across {data.eras.length} eras · {formatCount(lyricsCount)} with lyrics
            {lastPlayed > 0 && ` · ${formatCount(lastPlayed)} recent plays`}
          </p>
        </div>
        <div class="hero-cats">
          {CATEGORIES.map((c) => (
            <button key={c.key} class="pill small" onClick={() => navigate({ view: 'category', cat: c.key, sub: null })}>
              <Icon name={c.key} size={15} /> {c.label}
              <span class="muted tabular">{formatCount(data.counts.get(c.key) ?? 0)}</span>
            </button>
          ))}
        </div>
      </header>

      {again.length > 0 && <CardShelf name="again" title="jump back in" songs={again} seeAll={() => navigate({ view: 'history' })} />}
      <CardShelf name="recent" title="recently added" songs={recent} seeAll={() => { listOrder.value = { key: 'newest', dir: 'desc' }; navigate({ view: 'songs' }); }} />

      <div class="shelf">
        <div class="shelf-head">
          <h2>most played this week</h2>
          <button class="pill ghost small" onClick={() => { listOrder.value = { key: 'plays', dir: 'desc' }; navigate({ view: 'songs' }); }}>
            see all
          </button>
        </div>
        <ol class="top-list" ref={topList}>
          {top.map((song, i) => (
            <li key={song.id} data-rove class={`top-item card-hover${currentSong.value?.id === song.id ? ' current' : ''}`} onDblClick={() => playList(top.map((s) => s.id), i)}>
              <span class="top-rank tabular">{i + 1}</span>
              <button class="top-art" title="play" aria-label={`play ${song.title}`} onClick={() => playList(top.map((s) => s.id), i)}>
                <Cover {...coverOf(song)} size={44} label={song.title} />
                <span class="top-play"><Icon name="play" size={16} filled /></span>
              </button>
              <span class="top-text">
                <button class="link ellipsis top-title" title={song.title} onClick={() => navigate({ view: 'song', id: song.id })}>{song.title}</button>
                <span class="muted ellipsis">{song.era ?? song.author}</span>
              </span>
              <span class="muted tabular top-plays">{formatPlays(song.plays)} plays</span>
              <span class="muted tabular">{songLength(song.dur, song.len)}</span>
            </li>
          ))}
        </ol>
      </div>

      <div class="shelf">
        <div class="shelf-head">
          <h2>eras</h2>
          <button class="pill ghost small" onClick={() => navigate({ view: 'eras' })}>
            see all
          </button>
        </div>
        <div class="card-row" ref={eraRow}>
          {eras.map((era) => (
            <EraCard key={era.name} era={era} size={156} rove />
          ))}
        </div>
      </div>
    </section>
  );
}
