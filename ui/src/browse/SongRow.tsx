import { memo } from 'preact/compat';
import type { Song } from '../catalog/song';
import { categoryLabel } from '../catalog/song';
import { LikeButton } from '../library/LikeButton';
import { Cover, coverOf } from '../shared/Cover';
import { formatDate, formatPlays, songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { Marked } from '../shared/Marked';
import { currentSong, hasAudio, playing } from '../player/player';
import { navigate } from './router';
import { selectedIds, type Modifiers } from './selection';
import { LyricsMark } from './LyricsMark';
import { DownloadButton } from '../downloads/DownloadButton';
import { startSongDrag } from './songDrag';
import { library } from '../library/library';
import { addSongsTo } from './songMenu';

function dropOnPlaylist(playlistId: string, ids: number[]): void {
  const playlist = library.value.playlists.find((p) => p.id === playlistId);
  if (playlist) addSongsTo(playlist, ids);
}

/** What a row asks of its table. The table keeps one such object for its lifetime, so a row whose
 *  song and marks stay the same is not rendered again while the list scrolls. */
export interface RowActions {
  play: (index: number) => void;
  menu: (x: number, y: number, song: Song, index: number) => void;
  select: (id: number, mods: Modifiers) => void;
  grip: (index: number, e: PointerEvent) => void;
}

interface Props {
  /** Narrower lists fold the author under the title and the category under the era. */
  compact: boolean;
  /** A row of the listener's own songs: album, track and date added. */
  local?: boolean;
  index: number;
  song: Song;
  top: number;
  terms?: string[] | undefined;
  actions: RowActions;
  /** In lists the listener orders by hand: a press on the grip picks the row up. */
  grip: boolean;
  dropMark?: 'before' | 'after' | null;
  /** Shown in the plays column instead (when a song was played, in the history). */
  note?: string | undefined;
  /** Why the song is listed, shown under its title. */
  reason?: string | undefined;
  /** The row the list's keys act on. */
  cursor: boolean;
}

/** The row's element id, which the list names as its active row. */
export function rowElementId(id: number): string {
  return `song-row-${id}`;
}

function trackText(song: Song): string {
  const track = (song as Song & { track?: number | null }).track;
  return typeof track === 'number' && track > 0 ? `track ${track}` : '';
}

function SongRowView({ compact, local, index, song, top, terms, actions, grip, dropMark, note, cursor, reason }: Props) {
  const onPlay = () => actions.play(index);
  const onMenu = (x: number, y: number) => actions.menu(x, y, song, index);
  const onSelect = (mods: Modifiers) => actions.select(song.id, mods);
  const isCurrent = currentSong.value?.id === song.id;
  const selected = selectedIds.value.has(song.id);
  const silent = !hasAudio(song);
  return (
    <div
      class={`song-row row-grid${selected ? ' selected' : ''}${isCurrent ? ' current' : ''}${silent ? ' no-audio' : ''}${dropMark ? ` drop-${dropMark}` : ''}${cursor ? ' cursor' : ''}`}
      id={rowElementId(song.id)}
      style={{ transform: `translateY(${top}px)` }}
      role="row"
      aria-rowindex={index + 1}
      aria-selected={selected}
      data-id={song.id}
      onClick={(e) => onSelect({ shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey })}
      onDblClick={onPlay}
      onPointerDown={(e) => {
        if ((e.target as Element).closest('button:not(.title), input')) return;
        startSongDrag(e, () => (selectedIds.value.has(song.id) ? [...selectedIds.value] : [song.id]), () => {
          const n = selectedIds.value.has(song.id) ? selectedIds.value.size : 1;
          return n === 1 ? song.title : `${n} songs`;
        }, dropOnPlaylist);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        // A right click inside the selection keeps it, for the bulk actions.
        if (!selectedIds.value.has(song.id)) onSelect({ shift: false, ctrl: false });
        onMenu(e.clientX, e.clientY);
      }}
    >
      {grip && (
        <span class="grip row-grip" title="drag to reorder" onPointerDown={(e) => actions.grip(index, e)} onClick={(e) => e.stopPropagation()}>
          <Icon name="grip" size={14} />
        </span>
      )}
      <div class="c-idx">
        {isCurrent && playing.value ? (
          <span class="bars" aria-label="playing">
            <i />
            <i />
            <i />
          </span>
        ) : (
          <span class="num tabular">{index + 1}</span>
        )}
        <button class="row-play" tabIndex={-1} title={silent ? 'no audio' : 'play'} aria-label={silent ? `${song.title} has no audio` : `play ${song.title}`} disabled={silent} onClick={(e) => { e.stopPropagation(); onPlay(); }}>
          <Icon name="play" size={16} filled />
        </button>
      </div>
      <div class="c-cover">
        <Cover {...coverOf(song)} size={40} label={song.title} />
      </div>
      <div class="c-title">
        <button class="link title ellipsis" tabIndex={-1} title={song.title} onClick={(e) => { e.stopPropagation(); navigate({ view: 'song', id: song.id }); }}>
          <Marked text={song.title} terms={terms} />
        </button>
        {reason ? (
          <div class="alt ellipsis reason" data-role="why">{reason}</div>
        ) : (
          (compact || song.alt.length > 0) && (
            <div class="alt ellipsis">
              <Marked text={[compact ? song.author : '', song.alt.join(' · ')].filter(Boolean).join(' · ')} terms={terms} />
            </div>
          )
        )}
      </div>
      <div class="c-author ellipsis" title={song.author}>
        <Marked text={song.author} terms={terms} />
      </div>
      <div class="c-era ellipsis">
        {song.era && (
          <button
            class="link"
            tabIndex={-1}
            title={song.era}
            onClick={(e) => {
              e.stopPropagation();
              // A local song's album is not an era: it opens the album among the listener's music.
              navigate(song.id < 0 ? { view: 'local', tab: 'albums', pick: song.era!.trim() } : { view: 'era', era: song.era! });
            }}
          >
            <Marked text={song.era} terms={terms} />
          </button>
        )}
        {compact && <div class="alt ellipsis">{local ? trackText(song) : categoryLabel(song.cat)}</div>}
      </div>
      <div class="c-cat ellipsis">{local ? trackText(song) : categoryLabel(song.cat)}</div>
      <div class="c-len tabular">{songLength(song.dur, song.len)}</div>
      <div class="c-plays tabular">{note ?? (local ? formatDate(song.created) : formatPlays(song.plays))}</div>
      <div class="c-marks">
        <LyricsMark song={song} />
      </div>
      <div class="c-like">
        <LikeButton id={song.id} size={17} tabIndex={-1} />
      </div>
      <div class="c-dl">{!local && <DownloadButton song={song} tabIndex={-1} />}</div>
      <div class="c-more">
        <button
          class="round more"
          tabIndex={-1}
          title="more"
          aria-label="more"
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            onMenu(r.left - 200, r.bottom + 4);
          }}
        >
          <Icon name="more" size={18} />
        </button>
      </div>
    </div>
  );
}

/** The marks that depend on the listener (selection, the playing song, likes, downloads) come from
 *  signals the row reads itself, so comparing its props is enough to skip it. */
export const SongRow = memo(SongRowView);
