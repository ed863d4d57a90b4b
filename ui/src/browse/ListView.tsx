import type { ComponentChildren } from 'preact';
import { useMemo, useState } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import type { SortKey, SortOrder } from '../catalog/sort';
import type { Song } from '../catalog/song';
import { formatCount, formatTotal, totalLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { playList, shuffle, toggleShuffle } from '../player/player';
import { FilterChips } from './FilterChips';
import { isSaved, listOrder, listPositions, onlyLyrics, onlyWordTimed, passes, savedOnly, sortList } from './listState';
import { library } from '../library/library';
import { canDownload, downloadJobs, downloadSongs, toDownload } from '../downloads/downloads';
import { current } from './router';
import { SongTable } from './SongTable';
import { BulkBar } from './BulkBar';
import type { MenuItem } from '../shared/Menu';

interface Props {
  kicker: string;
  title: string;
  /** Shown instead of the title (a field to rename a playlist). */
  titleSlot?: ComponentChildren;
  /** Identifies the view's song set, so the list is worked out again only when it changes. */
  setKey: string;
  belongs: ((song: Song) => boolean) | null;
  /** A list of its own (search matches, a playlist) instead of a catalog filter. */
  positions?: ArrayLike<number>;
  /** The given positions already honour the filter chips. */
  prefiltered?: boolean;
  order?: SortOrder | null;
  onSort?: (key: SortKey) => void;
  terms?: string[];
  art?: ComponentChildren;
  chips?: ComponentChildren;
  empty?: ComponentChildren;
  /** More buttons beside play and shuffle (a playlist's rename, export, delete). */
  actions?: ComponentChildren;
  /** Anything under the list (liked songs that left the catalog). */
  after?: ComponentChildren;
  rowItems?: (song: Song, index: number) => MenuItem[];
  onReorder?: (from: number, to: number) => void;
  /** The listener's own songs show album, track and date added instead of era, category and plays. */
  columns?: 'catalog' | 'local';
  notes?: { label: string; of: (song: Song) => string };
  /** The list can be saved as a whole (an era, a playlist, the liked songs). */
  download?: boolean;
  /** Why a song is listed, under its title. */
  reasons?: (song: Song) => string | null;
  /** Beside the heading, at its end (the search's top result). */
  aside?: ComponentChildren;
}

/** Saves every song of the list that is not saved yet, as one job list. */
function DownloadAll({ songs }: { songs: () => Song[] }) {
  void library.value.downloads;
  void downloadJobs.value;
  if (!canDownload()) return null;
  const left = toDownload(songs()).length;
  return (
    <button class="pill" data-action="download-list" disabled={left === 0} title={left === 0 ? 'every song here is saved or on its way' : `save ${formatCount(left)} songs on this computer`} onClick={() => downloadSongs(songs())}>
      <Icon name="saved" size={16} /> {left === 0 ? 'saved' : `download ${formatCount(left)}`}
    </button>
  );
}

/** More than the height a folded header gives back, in pixels. */
const FOLD_ROOM = 240;

export function ListView({ kicker, title, titleSlot, setKey, belongs, positions: given, prefiltered, order, onSort, terms, art, chips, empty, actions, after, rowItems, onReorder, columns, notes, download, aside, reasons }: Props) {
  const data = catalog.value;
  const chosenOrder = order === undefined ? listOrder.value : order;
  const onlySaved = savedOnly.value;
  // The saved songs change as downloads finish: the list follows them while it shows only those.
  const savedSet = onlySaved ? library.value.downloads : null;
  const filters = { lyrics: onlyLyrics.value, wordTimed: onlyWordTimed.value, saved: onlySaved ? isSaved : null };
  const positions = useMemo(
    () => {
      if (!given) return listPositions(data, belongs, chosenOrder ?? listOrder.value, filters);
      if (prefiltered || (!filters.lyrics && !filters.wordTimed && !filters.saved)) return given;
      return Array.from(given).filter((p) => passes(data.songs[p]!, filters));
    },
    // `belongs` is new on every render; `setKey` names what it selects.
    [data, setKey, given, chosenOrder, filters.lyrics, filters.wordTimed, onlySaved, savedSet],
  );
  const total = useMemo(() => formatTotal(totalLength(Array.from(positions, (p) => data.songs[p]!))), [data, positions]);
  const ids = () => Array.from(positions, (p) => data.songs[p]!.id);
  // In a short window the header folds down once the list scrolls, so the table gets the height.
  // Only a list with room to spare folds it: one that would then fit whole would unfold it again.
  const [folded, setFolded] = useState(false);
  const onScrolled = (top: number, room: number) => {
    if (!folded && top > 24 && room > FOLD_ROOM) setFolded(true);
    else if (folded && top === 0) setFolded(false);
  };

  return (
    <section class={`list-view${folded ? ' folded' : ''}`}>
      <header class="view-head">
        {art}
        <div class="view-head-text">
          <div class="kicker">{kicker}</div>
          {titleSlot ?? <h1 class="view-title" title={title}>{title}</h1>}
          <div class="view-sub muted">
            {formatCount(positions.length)} {positions.length === 1 ? 'song' : 'songs'}
            {total && ` · ${total}`}
          </div>
          <div class="view-actions">
            <button class="pill primary" disabled={positions.length === 0} onClick={() => playList(ids(), 0)}>
              <Icon name="play" size={16} filled /> play
            </button>
            <button
              class="pill"
              disabled={positions.length === 0}
              onClick={() => {
                if (!shuffle.value) toggleShuffle();
                playList(ids(), Math.floor(Math.random() * positions.length));
              }}
            >
              <Icon name="shuffle" size={16} /> shuffle
            </button>
            {download && <DownloadAll songs={() => Array.from(positions, (p) => data.songs[p]!)} />}
            {actions}
          </div>
        </div>
        {aside}
      </header>
      <div class="view-filters">
        {chips}
        <FilterChips />
      </div>
      <SongTable
        data={data}
        positions={positions}
        order={chosenOrder}
        onSort={onSort ?? sortList}
        terms={terms}
        placeKey={current.value.key}
        resetKey={`${setKey}|${chosenOrder?.key}:${chosenOrder?.dir}|${filters.lyrics}|${filters.wordTimed}|${onlySaved}`}
        empty={empty ?? <p>nothing here yet.</p>}
        rowItems={rowItems}
        onReorder={onReorder}
        columns={columns}
        notes={notes}
        onScrolled={onScrolled}
        reasons={reasons}
      />
      <BulkBar ids={ids} />
      {after}
    </section>
  );
}
