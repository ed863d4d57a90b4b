// The window as a small player on top of the others: cover, title, the current lyric line and the
// controls. The whole window but its buttons moves it.

import { bridge } from '../bridge/handle';
import { setCompact } from '../app/compact';
import { useCurrentLine } from '../lyrics/currentLine';
import { Cover, coverOf } from '../shared/Cover';
import { Icon } from '../shared/Icon';
import { currentSong } from './player';
import { TransportButtons } from './TransportButtons';

function onPointerDown(e: PointerEvent): void {
  if (e.button !== 0 || (e.target as Element).closest('button, input')) return;
  bridge()?.winDrag();
}

export function CompactPlayer() {
  const song = currentSong.value;
  const line = useCurrentLine();
  return (
    <div class="compact-player" onPointerDown={onPointerDown} data-role="compact-player">
      {song ? <Cover {...coverOf(song)} size={112} label={song.title} class="compact-art" /> : <div class="compact-art empty" />}
      <div class="compact-body">
        <div class="compact-head">
          <div class="compact-text">
            <div class="now-title compact-title ellipsis" title={song?.title}>{song?.title ?? 'nothing playing'}</div>
            <div class="muted ellipsis">{song ? [song.author, song.era].filter(Boolean).join(' · ') : ''}</div>
          </div>
          <button class="round small" title="back to the full window" aria-label="full window" data-action="leave-compact" onClick={() => setCompact(false)}>
            <Icon name="expand" size={16} />
          </button>
        </div>
        <div class="compact-line ellipsis" data-role="compact-line" aria-live="off">
          {line === null ? '' : line || '♪'}
        </div>
        <TransportButtons slim />
      </div>
    </div>
  );
}
