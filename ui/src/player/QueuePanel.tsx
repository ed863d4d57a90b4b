import { useState } from 'preact/hooks';
import { songById } from '../catalog/catalog';
import { Cover } from '../shared/Cover';
import { songLength } from '../shared/format';
import { Icon } from '../shared/Icon';
import { currentSong, queue, queueClear, queueJump, queueMove, queueRemove } from './player';
import { upcoming } from './queue';

/** The queue can hold a whole catalog; the panel lists the next songs only. */
const SHOWN = 200;

export function QueuePanel() {
  const q = queue.value;
  const next = upcoming(q, SHOWN);
  const more = q.items.length - q.pos - 1 - next.length;
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const song = currentSong.value;

  return (
    <div class="queue-panel">
      <div class="queue-section">now playing</div>
      {song ? (
        <div class="queue-item current">
          <Cover img={song.img} era={song.era} size={40} label={song.title} />
          <div class="queue-text">
            <div class="ellipsis">{song.title}</div>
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
      <ol class="queue-list">
        {next.map(({ item, index }) => {
          const s = songById(item.id);
          return (
            <li
              key={item.key}
              class={`queue-item${dragFrom === index ? ' dragging' : ''}${dropAt === index && dragFrom !== null && dragFrom !== index ? (dragFrom < index ? ' drop-after' : ' drop-before') : ''}`}
              draggable
              data-index={index}
              onDragStart={(e) => {
                setDragFrom(index);
                e.dataTransfer?.setData('text/plain', String(index));
                if (e.dataTransfer) e.dataTransfer.effectAllowed = 'move';
              }}
              onDragOver={(e) => {
                e.preventDefault();
                if (dropAt !== index) setDropAt(index);
              }}
              onDrop={(e) => {
                e.preventDefault();
                if (dragFrom !== null && dragFrom !== index) queueMove(dragFrom, index);
                setDragFrom(null);
                setDropAt(null);
              }}
              onDragEnd={() => {
                setDragFrom(null);
                setDropAt(null);
              }}
              onDblClick={() => queueJump(index)}
            >
              <span class="grip" title="drag to reorder">
                <Icon name="grip" size={16} />
              </span>
              <Cover img={s?.img ?? null} era={s?.era ?? null} size={40} label={s?.title ?? '?'} />
              <div class="queue-text">
                <div class="ellipsis">{s?.title ?? 'unknown song'}</div>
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
