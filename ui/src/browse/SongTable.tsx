// The one song list of the player: a virtualised table whose DOM holds only the rows in view,
// whatever the size of the catalog.

import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { CatalogData } from '../catalog/catalog';
import type { SortKey, SortOrder } from '../catalog/sort';
import type { Song } from '../catalog/song';
import { noteScrolling } from '../look/activity';
import { markLatest } from '../shared/marks';
import { Menu, type MenuItem } from '../shared/Menu';
import { playList } from '../player/player';
import { places } from './router';
import { clickSelect, selectedId, selectedIds, selectOnly, type Modifiers } from './selection';
import { songMenuItems } from './songMenu';
import { rowElementId, SongRow, type RowActions } from './SongRow';
import { listKeyIntent, type SelectMode } from './listKeys';
import { TableHeader } from './TableHeader';
import { scrollToReveal, slotCount, slotRows, visibleRows } from './virtual';

export const ROW_HEIGHT = 56;
const OVERSCAN = 4;

export type TableWidth = 'wide' | 'medium' | 'narrow' | 'tiny';

/** Narrower tables drop columns in a fixed order (author and category, then plays, then era,
 *  lyrics and download); title and length always stay. */
export function widthClass(px: number): TableWidth {
  return px >= 940 ? 'wide' : px >= 700 ? 'medium' : px >= 560 ? 'narrow' : 'tiny';
}

interface Props {
  data: CatalogData;
  positions: ArrayLike<number>;
  /** null: the list is in its own order (search relevance) and no column is sorted. */
  order: SortOrder | null;
  onSort: (key: SortKey) => void;
  terms?: string[] | undefined;
  /** The history entry this list belongs to, to come back to the same place. */
  placeKey: number;
  /** A change of this value starts the list at the top again (a new search, another order). */
  resetKey: string;
  empty: ComponentChildren;
  /** More menu entries for a row (a playlist's move and remove). */
  rowItems?: ((song: Song, index: number) => MenuItem[]) | undefined;
  /** Lists ordered by hand (a playlist): dragging a row's grip moves it. */
  onReorder?: ((from: number, to: number) => void) | undefined;
  columns?: 'catalog' | 'local' | undefined;
  /** A text per song for the plays column, under its own heading. */
  notes?: { label: string; of: (song: Song) => string } | undefined;
  /** Told where the list is scrolled to and how far it can scroll, once a frame at most. */
  onScrolled?: ((top: number, room: number) => void) | undefined;
  /** Why a song is in the list, under its title (a search that found it by a credit). */
  reasons?: ((song: Song) => string | null) | undefined;
}

/** Marks when a list has been committed to the DOM, for the benchmarks. Only the latest mark is
 *  kept: the list commits on every scrolled frame. */
function markCommitted(): void {
  markLatest('song-table-committed');
}

export function SongTable({ data, positions, order, onSort, terms, placeKey, resetKey, empty, rowItems, onReorder, columns, notes, onScrolled, reasons }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(() => places.get(placeKey) ?? 0);
  const [viewport, setViewport] = useState(800);
  const [width, setWidth] = useState<TableWidth>('wide');
  const [menu, setMenu] = useState<{ x: number; y: number; song: Song; index: number; above?: number } | null>(null);
  // The row the keys act on; -1 until the list is first used.
  const [cursor, setCursor] = useState(-1);
  const frame = useRef(0);
  const firstReset = useRef(true);
  const count = positions.length;

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    // Setting scrollTop lays the page out at once: only a list coming back to a place does it.
    const place = places.get(placeKey) ?? 0;
    if (place > 0) el.scrollTop = place;
    const observer = new ResizeObserver(() => {
      setViewport(el.clientHeight);
      setWidth(widthClass(el.clientWidth));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [placeKey]);

  useLayoutEffect(() => {
    if (firstReset.current) {
      firstReset.current = false;
      return;
    }
    setCursor(-1);
    if (top === 0) return;
    const el = scroller.current;
    if (el) el.scrollTop = 0;
    setTop(0);
    places.set(placeKey, 0);
  }, [resetKey]);

  useLayoutEffect(markCommitted);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const onScroll = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = scroller.current;
      if (!el) return;
      setTop(el.scrollTop);
      places.set(placeKey, el.scrollTop);
      onScrolled?.(el.scrollTop, el.scrollHeight - el.clientHeight);
      noteScrolling();
    });
  };

  const [drag, setDrag] = useState<{ from: number; over: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);
  // Reordering follows the pointer, as the queue does: no window manager needed to carry a drag.
  const startDrag = (from: number) => (e: PointerEvent) => {
    if (e.button !== 0 || !onReorder) return;
    e.preventDefault();
    e.stopPropagation();
    let over = from;
    setDrag({ from, over });
    const move = (ev: PointerEvent) => {
      const rect = body.current?.getBoundingClientRect();
      if (!rect) return;
      const at = Math.min(count - 1, Math.max(0, Math.floor((ev.clientY - rect.top) / ROW_HEIGHT)));
      if (at !== over) {
        over = at;
        setDrag({ from, over });
      }
    };
    const end = (ev: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      setDrag(null);
      if (ev.type === 'pointerup' && over !== from) onReorder(from, over);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };
  const idAt = (i: number) => data.songs[positions[i]!]?.id;
  const listIds = () => Array.from(positions, (p) => data.songs[p]!.id);
  const select = (id: number, mods: Modifiers) => {
    const next = clickSelect({ ids: selectedIds.value, anchor: selectedId.value }, mods.shift ? listIds() : [], id, mods);
    selectedIds.value = next.ids;
    selectedId.value = next.anchor;
  };
  // A click moves the keys' cursor to the row clicked.
  const clickRow = (id: number, mods: Modifiers) => {
    select(id, mods);
    setCursor(indexOfId(id));
  };
  const playFrom = (i: number) => {
    const ids: number[] = new Array(count);
    for (let k = 0; k < count; k++) ids[k] = data.songs[positions[k]!]!.id;
    playList(ids, i);
  };
  const indexOfId = (id: number | null) => {
    if (id === null) return -1;
    const at = data.positionOf.get(id);
    if (at === undefined) return -1;
    for (let i = 0; i < count; i++) if (positions[i] === at) return i;
    return -1;
  };
  const reveal = (i: number) => {
    const el = scroller.current;
    if (!el) return;
    const to = scrollToReveal(i, el.scrollTop, el.clientHeight, ROW_HEIGHT);
    if (to !== null) el.scrollTop = to;
  };
  // Where a menu opened from the keyboard stands: under the start of the cursor row.
  const rowPoint = (i: number) => {
    const el = scroller.current;
    const r = el?.getBoundingClientRect();
    if (!el || !r) return { x: 0, y: 0, above: 0 };
    const rowTop = r.top + i * ROW_HEIGHT - el.scrollTop;
    return { x: r.left + 48, y: rowTop + ROW_HEIGHT + 2, above: rowTop - 2 };
  };
  const menuFromKeys = useRef(false);
  const applySelect = (i: number, mode: SelectMode) => {
    const id = idAt(i);
    if (id === undefined || mode === 'keep') return;
    if (mode === 'only') selectOnly(id);
    else select(id, { shift: mode === 'range', ctrl: mode === 'toggle' });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const page = Math.max(1, Math.floor(viewport / ROW_HEIGHT) - 1);
    const from = cursor >= 0 && cursor < count ? cursor : indexOfId(selectedId.value);
    const intent = listKeyIntent(e, from, count, page);
    if (!intent) return;
    // Escape with nothing selected is the page's (it closes panels, clears the search).
    if (intent.kind === 'clear' && selectedIds.value.size === 0) return;
    e.preventDefault();
    e.stopPropagation();
    switch (intent.kind) {
      case 'move':
        setCursor(intent.to);
        applySelect(intent.to, intent.select);
        reveal(intent.to);
        break;
      case 'select':
        setCursor(intent.at);
        applySelect(intent.at, intent.select);
        break;
      case 'play':
        playFrom(intent.at);
        break;
      case 'menu': {
        const song = data.songs[positions[intent.at]!];
        if (!song) break;
        reveal(intent.at);
        setCursor(intent.at);
        if (!selectedIds.value.has(song.id)) selectOnly(song.id);
        menuFromKeys.current = true;
        setMenu({ ...rowPoint(intent.at), song, index: intent.at });
        break;
      }
      case 'all':
        selectedIds.value = new Set(listIds());
        break;
      case 'clear':
        selectOnly(null);
        break;
    }
  };
  const closeMenu = () => {
    setMenu(null);
    // Back to the list the menu was opened from, so the keys go on where they were.
    if (menuFromKeys.current) scroller.current?.focus();
    menuFromKeys.current = false;
  };

  // The rows reach the table through one lasting object, so their props stay equal from frame to
  // frame and a scroll renders only the rows that enter.
  const handlers: RowActions = {
    play: playFrom,
    menu: (x, y, song, index) => setMenu({ x, y, song, index }),
    select: clickRow,
    grip: (i, e) => startDrag(i)(e),
  };
  const latest = useRef(handlers);
  latest.current = handlers;
  const [actions] = useState<RowActions>(() => ({
    play: (i) => latest.current.play(i),
    menu: (x, y, song, i) => latest.current.menu(x, y, song, i),
    select: (id, mods) => latest.current.select(id, mods),
    grip: (i, e) => latest.current.grip(i, e),
  }));

  const cursorSong = cursor >= 0 && cursor < count ? data.songs[positions[cursor]!] : undefined;
  const activeId = cursorSong ? rowElementId(cursorSong.id) : undefined;
  const { start, end } = visibleRows(top, viewport, ROW_HEIGHT, count, OVERSCAN);
  const slots = slotRows(start, end, slotCount(viewport, ROW_HEIGHT, OVERSCAN));
  const rows = [];
  for (let slot = 0; slot < slots.length; slot++) {
    const i = slots[slot]!;
    const song = i < 0 ? undefined : data.songs[positions[i]!];
    if (!song) continue;
    rows.push(
      <SongRow
        key={slot}
        compact={width !== 'wide'}
        local={columns === 'local'}
        index={i}
        song={song}
        top={i * ROW_HEIGHT}
        terms={terms}
        actions={actions}
        grip={!!onReorder}
        dropMark={drag && drag.over === i && drag.from !== i ? (drag.from < i ? 'after' : 'before') : null}
        note={notes?.of(song)}
        cursor={i === cursor}
        reason={reasons?.(song) ?? undefined}
      />,
    );
  }

  return (
    <div class={`song-table w-${width}${columns === 'local' ? ' cols-local' : ''}`} role="grid" aria-rowcount={count}>
      <TableHeader order={order} onSort={onSort} compact={width !== 'wide'} local={columns === 'local'} notesLabel={notes?.label} />
      <div
        class="table-scroll"
        ref={scroller}
        onScroll={onScroll}
        tabIndex={0}
        aria-label="songs"
        aria-activedescendant={activeId}
        onKeyDown={onKeyDown}
        onFocus={(e) => {
          // Coming in with Tab, the keys start from the selected row, or the first.
          if (e.target !== e.currentTarget || cursor !== -1 || count === 0) return;
          setCursor(Math.max(0, indexOfId(selectedId.value)));
        }}
      >
        {count === 0 ? (
          <div class="table-empty">{empty}</div>
        ) : (
          <div class={`table-body${drag ? ' dragging' : ''}`} ref={body} style={{ height: `${count * ROW_HEIGHT}px` }}>
            {rows}
          </div>
        )}
      </div>
      {menu && <Menu x={menu.x} y={menu.y} above={menu.above} items={[...songMenuItems(menu.song), ...(rowItems?.(menu.song, menu.index) ?? [])]} onClose={closeMenu} />}
    </div>
  );
}
