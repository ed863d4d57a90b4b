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
import { SongRow, type RowActions } from './SongRow';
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
  /** Why a song is in the list, under its title (a search that found it by a credit). */
  reasons?: ((song: Song) => string | null) | undefined;
}

/** Marks when a list has been committed to the DOM, for the benchmarks. Only the latest mark is
 *  kept: the list commits on every scrolled frame. */
function markCommitted(): void {
  markLatest('song-table-committed');
}

export function SongTable({ data, positions, order, onSort, terms, placeKey, resetKey, empty, rowItems, onReorder, columns, notes, reasons }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(() => places.get(placeKey) ?? 0);
  const [viewport, setViewport] = useState(800);
  const [width, setWidth] = useState<TableWidth>('wide');
  const [menu, setMenu] = useState<{ x: number; y: number; song: Song; index: number } | null>(null);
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
  const playFrom = (i: number) => {
    const ids: number[] = new Array(count);
    for (let k = 0; k < count; k++) ids[k] = data.songs[positions[k]!]!.id;
    playList(ids, i);
  };
  const indexOfSelected = () => {
    const id = selectedId.value;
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
  const onKeyDown = (e: KeyboardEvent) => {
    const page = Math.max(1, Math.floor(viewport / ROW_HEIGHT) - 1);
    const at = indexOfSelected();
    let to: number | null = null;
    switch (e.key) {
      case 'ArrowDown': to = Math.min(count - 1, at + 1); break;
      case 'ArrowUp': to = Math.max(0, at - 1); break;
      case 'PageDown': to = Math.min(count - 1, Math.max(0, at) + page); break;
      case 'PageUp': to = Math.max(0, at - page); break;
      case 'Home': to = 0; break;
      case 'End': to = count - 1; break;
      case 'Enter':
        if (at !== -1) {
          e.preventDefault();
          e.stopPropagation();
          playFrom(at);
        }
        return;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (count === 0) return;
    selectOnly(idAt(to) ?? null);
    reveal(to);
  };

  // The rows reach the table through one lasting object, so their props stay equal from frame to
  // frame and a scroll renders only the rows that enter.
  const handlers: RowActions = {
    play: playFrom,
    menu: (x, y, song, index) => setMenu({ x, y, song, index }),
    select,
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
        reason={reasons?.(song) ?? undefined}
      />,
    );
  }

  return (
    <div class={`song-table w-${width}`} role="grid" aria-rowcount={count}>
      <TableHeader order={order} onSort={onSort} compact={width !== 'wide'} local={columns === 'local'} notesLabel={notes?.label} />
      <div class="table-scroll" ref={scroller} onScroll={onScroll} tabIndex={0} onKeyDown={onKeyDown}>
        {count === 0 ? (
          <div class="table-empty">{empty}</div>
        ) : (
          <div class={`table-body${drag ? ' dragging' : ''}`} ref={body} style={{ height: `${count * ROW_HEIGHT}px` }}>
            {rows}
          </div>
        )}
      </div>
      {menu && <Menu x={menu.x} y={menu.y} items={[...songMenuItems(menu.song), ...(rowItems?.(menu.song, menu.index) ?? [])]} onClose={() => setMenu(null)} />}
    </div>
  );
}
