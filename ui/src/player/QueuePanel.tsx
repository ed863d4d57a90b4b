import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { songById } from '../catalog/catalog';
import { Cover, coverOf } from '../shared/Cover';
import { songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { currentSong, queue, queueClear, queueJump, queueMove, queueRemove } from './player';
import { QUEUE_ROW, queueLayout, queueRowsIn } from './queueLayout';

const OVERSCAN = 6;

/**
 * The whole queue after the playing song: the songs queued by the listener ("next up"), then the
 * rest of the list. Only the rows in view are in the document, however long the queue. Every entry
 * can be focused: arrows move between them, Alt+arrows move the song, Delete removes it, Enter
 * plays it.
 *
 * Reordering with the pointer follows the pointer rather than the platform's drag and drop, which
 * needs a window manager to carry it: a press on a row's grip picks the song up, moving shows where
 * it will land, letting go moves it there.
 */
export function QueuePanel() {
  const q = queue.value;
  const song = currentSong.value;
  const shape = queueLayout(q.items.length - q.pos - 1, q.nextUp);
  const [drag, setDrag] = useState<{ from: number; over: number } | null>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 600 });
  const [focusKey, setFocusKey] = useState<number | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const space = useRef<HTMLDivElement>(null);
  const wantFocus = useRef(false);

  useLayoutEffect(() => {
    const el = panel.current;
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const listTop = space.current ? space.current.offsetTop : 0;
      setScroll({ top: el.scrollTop - listTop, height: el.clientHeight });
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener('scroll', later, { passive: true });
    const observer = new ResizeObserver(later);
    observer.observe(el);
    return () => {
      el.removeEventListener('scroll', later);
      observer.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  const first = q.pos + 1;
  const keyAt = (row: number) => q.items[first + row]?.key ?? null;
  const rowOf = (key: number | null) => (key === null ? -1 : q.items.findIndex((item, i) => i >= first && item.key === key) - first);
  const focusedRow = Math.max(0, rowOf(focusKey));

  // A moved or removed entry keeps the focus in the list: bring its row into view, then focus it.
  useEffect(() => {
    if (!wantFocus.current) return;
    wantFocus.current = false;
    const el = panel.current;
    const target = focusKey === null ? null : list.current?.querySelector<HTMLElement>(`[data-key="${focusKey}"]`);
    if (target) {
      target.focus({ preventScroll: false });
      return;
    }
    if (el && shape.count > 0) {
      el.scrollTop = (space.current?.offsetTop ?? 0) + shape.topOf(focusedRow) - el.clientHeight / 2;
      wantFocus.current = true;
    }
  });

  const focusRow = (row: number) => {
    const key = keyAt(Math.min(Math.max(row, 0), shape.count - 1));
    if (key === null) return;
    setFocusKey(key);
    wantFocus.current = true;
  };

  const onKey = (e: KeyboardEvent, row: number) => {
    const index = first + row;
    const key = keyAt(row);
    if (e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      const to = row + (e.key === 'ArrowUp' ? -1 : 1);
      if (to >= 0 && to < shape.count) queueMove(index, first + to);
      setFocusKey(key);
      wantFocus.current = true;
    } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') focusRow(row + (e.key === 'ArrowUp' ? -1 : 1));
    else if (e.key === 'Home') focusRow(0);
    else if (e.key === 'End') focusRow(shape.count - 1);
    else if (e.key === 'PageUp' || e.key === 'PageDown') focusRow(row + Math.round(scroll.height / QUEUE_ROW) * (e.key === 'PageUp' ? -1 : 1));
    else if (e.key === 'Delete' || e.key === 'Backspace') {
      const after = keyAt(row + 1) ?? keyAt(row - 1);
      queueRemove(index);
      setFocusKey(after);
      wantFocus.current = true;
    } else if (e.key === 'Enter') queueJump(index);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  // The row under the pointer: dropped there, the song takes that row's place.
  const indexAt = (clientY: number): number => {
    const items = Array.from(list.current?.querySelectorAll<HTMLElement>('[data-index]') ?? []);
    if (items.length === 0) return -1;
    for (const el of items) if (clientY < el.getBoundingClientRect().bottom) return Number(el.dataset.index);
    return Number(items[items.length - 1]!.dataset.index);
  };

  const { start, end } = queueRowsIn(shape, scroll.top, scroll.height, OVERSCAN);
  // One entry takes the Tab stop: the focused one, or the first in view when it is scrolled away.
  const tabRow = focusedRow >= start && focusedRow < end ? focusedRow : start;
  const rows: number[] = [];
  for (let r = start; r < end; r++) rows.push(r);

  return (
    <div class="queue-panel" ref={panel}>
      <div class="queue-section">now playing</div>
      {song ? (
        <div class="queue-item current">
          <Cover {...coverOf(song)} size={40} label={song.title} />
          <div class="queue-text">
            <div class="ellipsis" title={song.title}>{song.title}</div>
            <div class="muted ellipsis">{song.era ?? song.author}</div>
          </div>
        </div>
      ) : (
        <div class="panel-empty muted">nothing playing.</div>
      )}
      {shape.count === 0 && (
        <>
          <div class="queue-section">next up</div>
          <div class="panel-empty muted">songs you queue or play from a list come next here.</div>
        </>
      )}
      <div class="queue-space" ref={space} style={{ height: `${shape.height}px` }}>
        {shape.heads.map((head) => (
          <div key={head.kind} class="queue-section queue-head" style={{ transform: `translateY(${head.top}px)` }} data-part={head.kind}>
            <span>
              {head.kind === 'queued' ? 'next up' : shape.queued > 0 ? 'then, from the list' : 'next from the list'}
              <span class="queue-count"> · {head.kind === 'queued' ? shape.queued : shape.count - shape.queued}</span>
            </span>
            {head.top === 0 && (
              <button class="pill ghost small" onClick={queueClear}>
                clear
              </button>
            )}
          </div>
        ))}
        <ol class={`queue-list${drag ? ' dragging' : ''}`} ref={list} aria-label="queue">
          {rows.map((row) => {
            const index = first + row;
            const item = q.items[index]!;
            const s = songById(item.id);
            const marker = drag && drag.over === index && drag.from !== index ? (drag.from < index ? ' drop-after' : ' drop-before') : '';
            const title = s?.title ?? 'unknown song';
            return (
              <li
                key={item.key}
                class={`queue-item${drag?.from === index ? ' picked' : ''}${marker}${row < shape.queued ? ' queued' : ''}`}
                style={{ transform: `translateY(${shape.topOf(row)}px)` }}
                data-index={index}
                data-key={item.key}
                tabIndex={row === tabRow ? 0 : -1}
                aria-label={`${title}, ${row + 1} of ${shape.count}`}
                aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown Delete Enter"
                onFocus={() => setFocusKey(item.key)}
                onKeyDown={(e) => onKey(e, row)}
                onDblClick={() => queueJump(index)}
              >
                <span
                  class="grip"
                  title="drag to reorder (Alt+↑/↓)"
                  onPointerDown={(e) => {
                    if (e.button !== 0) return;
                    e.preventDefault();
                    e.currentTarget.setPointerCapture(e.pointerId);
                    setDrag({ from: index, over: index });
                  }}
                  onPointerMove={(e) => {
                    if (!drag) return;
                    const over = indexAt(e.clientY);
                    if (over !== -1 && over !== drag.over) setDrag({ from: drag.from, over });
                  }}
                  onPointerUp={() => {
                    if (drag && drag.over !== drag.from) queueMove(drag.from, drag.over);
                    setDrag(null);
                  }}
                  onPointerCancel={() => setDrag(null)}
                >
                  <Icon name="grip" size={16} />
                </span>
                <Cover {...coverOf(s)} size={40} label={title} />
                <div class="queue-text">
                  <div class="ellipsis" title={s?.title}>{title}</div>
                  <div class="muted ellipsis">{s ? [s.era ?? s.author, songLength(s.dur, s.len)].filter(Boolean).join(' · ') : ''}</div>
                </div>
                <button class="round small" tabIndex={-1} title="remove (Delete)" aria-label={`remove ${title} from the queue`} onClick={() => queueRemove(index)}>
                  <Icon name="close" size={15} />
                </button>
              </li>
            );
          })}
        </ol>
      </div>
    </div>
  );
}
