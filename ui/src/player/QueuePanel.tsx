import { useRef, useState } from 'preact/hooks';
import { songById } from '../catalog/catalog';
import { Cover, coverOf } from '../shared/Cover';
import { songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { currentSong, queue, queueClear, queueJump, queueMove, queueRemove } from './player';
import { upcoming } from './queue';

/** The queue can hold a whole catalog; the panel lists the next songs only. */
const SHOWN = 200;

/**
 * Reordering follows the pointer rather than the platform's drag and drop, which needs a window
 * manager to carry it: a press on a row's grip picks the song up, moving shows where it will land,
 * letting go moves it there.
 */
export function QueuePanel() {
  const q = queue.value;
  const next = upcoming(q, SHOWN);
  const more = q.items.length - q.pos - 1 - next.length;
  const [drag, setDrag] = useState<{ from: number; over: number } | null>(null);
  const list = useRef<HTMLOListElement>(null);
  const song = currentSong.value;

  // The row under the pointer: dropped there, the song takes that row's place.
  const indexAt = (clientY: number): number => {
    const items = Array.from(list.current?.querySelectorAll<HTMLElement>('[data-index]') ?? []);
    if (items.length === 0) return -1;
    for (const el of items) if (clientY < el.getBoundingClientRect().bottom) return Number(el.dataset.index);
    return Number(items[items.length - 1]!.dataset.index);
  };

  return (
    <div class="queue-panel">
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
      <div class="queue-section">
        next up
        {next.length > 0 && (
          <button class="pill ghost small" onClick={queueClear}>
            clear
          </button>
        )}
      </div>
      {next.length === 0 && <div class="panel-empty muted">songs you queue or play from a list come next here.</div>}
      <ol class={`queue-list${drag ? ' dragging' : ''}`} ref={list}>
        {next.map(({ item, index }) => {
          const s = songById(item.id);
          const marker = drag && drag.over === index && drag.from !== index ? (drag.from < index ? ' drop-after' : ' drop-before') : '';
          return (
            <li key={item.key} class={`queue-item${drag?.from === index ? ' picked' : ''}${marker}`} data-index={index} onDblClick={() => queueJump(index)}>
              <span
                class="grip"
                title="drag to reorder"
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
              <Cover {...coverOf(s)} size={40} label={s?.title ?? '?'} />
              <div class="queue-text">
                <div class="ellipsis" title={s?.title}>{s?.title ?? 'unknown song'}</div>
                <div class="muted ellipsis">{s ? [s.era ?? s.author, songLength(s.dur, s.len)].filter(Boolean).join(' · ') : ''}</div>
              </div>
              <button class="round small" title="remove" aria-label="remove from queue" onClick={() => queueRemove(index)}>
                <Icon name="close" size={15} />
              </button>
            </li>
          );
        })}
      </ol>
      {more > 0 && <div class="muted small-note">and {more} more</div>}
    </div>
  );
}
