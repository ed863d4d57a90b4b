import { useEffect, useState } from 'preact/hooks';
import { bridge } from '../bridge/handle';
import { showToast } from '../app/toasts';
import { catalog, songById } from '../catalog/catalog';
import { details, requestDetail } from '../catalog/details';
import { categoryLabel, displayValue, type Song, type SongDetail } from '../catalog/song';
import { LikeButton } from '../library/LikeButton';
import { DownloadButton } from '../downloads/DownloadButton';
import { Cover, coverOf } from '../shared/Cover';
import { formatBitrate, formatCount, formatDate, lengthSeconds, songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import type { Json } from '../shared/json';
import { Menu } from '../shared/Menu';
import { currentSong, playing, playList, queueAdd, queueNext, togglePlay } from '../player/player';
import { navigate } from './router';
import { playlistItems } from './songMenu';
import { SourceText } from './SourceText';
import { LyricsPreview } from '../lyrics/LyricsPreview';

type Row = { label: string; value: Json | undefined; source?: boolean };

function fileSize(bytes: number): string {
  return bytes >= 1 << 20 ? `${(bytes / (1 << 20)).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** What the listener's own file tells about itself. */
function localFacts(song: Song): Row[] {
  const file = song as Song & { track?: number | null; size?: number; folder?: string };
  return [
    { label: 'album', value: song.era },
    { label: 'track', value: file.track ?? null },
    { label: 'file', value: song.path },
    { label: 'size', value: typeof file.size === 'number' ? fileSize(file.size) : null },
    { label: 'folder', value: file.folder ?? null },
    { label: 'added', value: formatDate(song.created) || null },
  ];
}

/** Every credit and date, from the detail record when it has come, else from the song record. */
function facts(song: Song, detail: SongDetail | null): Row[] {
  if (song.id < 0) return localFacts(song);
  const d = detail ?? {};
  const pick = <K extends keyof Song & keyof SongDetail>(key: K): Json | undefined => (detail && key in d ? (d as SongDetail)[key] as Json : (song[key] as Json));
  return [
    { label: 'producers', value: pick('prod') },
    { label: 'engineers', value: pick('eng') },
    { label: 'locations', value: pick('loc') },
    { label: 'recorded', value: pick('rec') },
    { label: 'released', value: pick('rel') },
    { label: 'previewed', value: pick('prev') },
    { label: 'leaked', value: pick('leaked') },
    { label: 'leak type', value: pick('leakType') },
    { label: 'uploaded by', value: pick('up') },
    { label: 'source', value: pick('src'), source: true },
    { label: 'plays this week', value: formatCount(Number(pick('plays') ?? 0)) },
    { label: 'bitrate', value: formatBitrate(detail?.bitrate) || null },
    { label: 'original name', value: detail?.originalName },
    { label: 'instrumental', value: detail?.instrumental },
    { label: 'edited by', value: detail?.editedBy },
    { label: 'shown as', value: detail ? detail.disp : song.disp },
    { label: 'added', value: formatDate(song.created) || null },
  ];
}

export function SongView({ id }: { id: number }) {
  const song = songById(id) ?? (currentSong.value?.id === id ? currentSong.value : undefined);
  const entry = details.value.get(id);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  useEffect(() => requestDetail(id), [id, catalog.value.version]);

  if (!song) {
    return (
      <section class="page">
        <h1 class="view-title">song not found</h1>
        <p class="muted">this song is not in the catalog any more.</p>
      </section>
    );
  }
  const detail = entry?.state === 'ready' ? entry.record : null;
  const alt = detail?.alt?.length ? detail.alt : song.alt;
  const isCurrent = currentSong.value?.id === id;
  const rows = facts(song, detail).filter((r) => displayValue(r.value) !== '');

  return (
    <section class="page song-page">
      <header class="song-hero">
        <Cover {...coverOf(song)} size={232} label={song.title} class="hero-cover" />
        <div class="song-hero-text">
          <div class="kicker">
            {song.id < 0 ? (
              <button class="link" onClick={() => navigate({ view: 'local', tab: 'songs', pick: null })}>your music</button>
            ) : (
              <button class="link" onClick={() => navigate({ view: 'category', cat: song.cat as never, sub: null })}>{categoryLabel(song.cat)}</button>
            )}
            {song.sub && <> · {song.sub}</>}
            {song.era && song.id < 0 && (
              <>
                {' · '}
                <button class="link" onClick={() => navigate({ view: 'local', tab: 'albums', pick: song.era!.trim() })}>{song.era}</button>
              </>
            )}
            {song.era && song.id > 0 && (
              <>
                {' · '}
                <button class="link" onClick={() => navigate({ view: 'era', era: song.era! })}>{song.era}</button>
              </>
            )}
          </div>
          <h1 class="song-title">{song.title}</h1>
          {alt.length > 0 && <div class="song-alt muted">also known as {alt.join(' · ')}</div>}
          <div class="song-author">
            {song.author}
            <span class="muted"> · {lengthSeconds(song.dur, song.len) === null ? 'length unknown' : songLength(song.dur, song.len)}</span>
          </div>
          <div class="song-marks">
            {song.wt ? <span class="mark accent">word-timed lyrics</span> : song.lyr ? <span class="mark">lyrics</span> : null}
            {(detail?.estimated || song.est) && <span class="mark warn">estimated timing</span>}
            {detail?.lyricsFrom === 'saved' && (
              <span class="mark" title="lyrics from the saved lyrics files">
                <Icon name="saved" size={12} /> saved lyrics
              </span>
            )}
            {detail?.offline && (
              <span class="mark warn" title="the catalog service could not be reached; these details are what the player had saved">
                <Icon name="offline" size={12} /> offline
              </span>
            )}
          </div>
          <div class="song-actions">
            <button class="pill primary" onClick={() => (isCurrent ? togglePlay() : playList([id], 0))}>
              <Icon name={isCurrent && playing.value ? 'pause' : 'play'} size={16} filled /> {isCurrent && playing.value ? 'pause' : 'play'}
            </button>
            <button class="pill" onClick={() => queueNext([id])}>play next</button>
            <button class="pill" onClick={() => queueAdd([id])}>add to queue</button>
            <LikeButton id={id} size={20} class="bordered" />
            <DownloadButton song={song} size={19} class="bordered" />
            <button
              class="pill"
              onClick={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                setMenu({ x: r.left, y: r.bottom + 6 });
              }}
            >
              <Icon name="playlist" size={16} /> add to playlist
            </button>
            <button class="round bordered" title="copy title" aria-label="copy title" onClick={() => bridge()?.copyText(song.title, () => showToast('ok', 'title copied'))}>
              <Icon name="copy" size={17} />
            </button>
          </div>
        </div>
      </header>

      <div class="song-body">
        <div class="glass facts">
          <h2>{song.id < 0 ? 'the file' : 'credits and dates'}</h2>
          {entry?.state === 'loading' && <div class="muted small-note">fetching details…</div>}
          {entry?.state === 'error' && (
            <div class="small-note err">
              details unavailable: {entry.message}{' '}
              <button class="link" onClick={() => requestDetail(id)}>try again</button>
            </div>
          )}
          <dl class="fact-list">
            {rows.map((row) => (
              <div class="fact" key={row.label}>
                <dt>{row.label}</dt>
                <dd>{row.source && typeof row.value === 'string' ? <SourceText text={row.value} /> : displayValue(row.value)}</dd>
              </div>
            ))}
          </dl>
        </div>
        <LyricsPreview songId={id} detail={detail} loading={entry?.state === 'loading'} />
      </div>
      {menu && <Menu x={menu.x} y={menu.y} items={playlistItems([id])} onClose={() => setMenu(null)} />}
    </section>
  );
}
