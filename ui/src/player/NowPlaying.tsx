// The whole window for the playing song: a large cover, the lyrics big and centred, the controls.

import { useEffect, useRef } from 'preact/hooks';
import { nowPlayingOpen, setCompact } from '../app/compact';
import { navigate } from '../browse/router';
import { LikeButton } from '../library/LikeButton';
import { LyricsPanel } from '../lyrics/LyricsPanel';
import { Cover, coverOf } from '../shared/Cover';
import { Icon } from '../shared/Icon';
import { currentSong } from './player';
import { SeekBar } from './SeekBar';
import { TransportButtons } from './TransportButtons';
import { VolumeControl } from './VolumeControl';

export function NowPlaying() {
  const box = useRef<HTMLDivElement>(null);
  const song = currentSong.value;
  const open = nowPlayingOpen.value && !!song;
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>('[data-action=close-now-playing]')?.focus();
    return () => before?.isConnected && before.focus();
  }, [open]);
  if (!open || !song) return null;
  const close = () => (nowPlayingOpen.value = false);
  const openSong = () => {
    close();
    navigate({ view: 'song', id: song.id });
  };
  return (
    <div
      class="now-playing"
      role="dialog"
      aria-modal="true"
      aria-label="now playing"
      ref={box}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <div class="now-playing-tools">
        <button class="round small" title="compact player" aria-label="compact player" data-action="compact" onClick={() => setCompact(true)}>
          <Icon name="compact" size={17} />
        </button>
        <button class="round small" title="close (Escape)" aria-label="close now playing" data-action="close-now-playing" onClick={close}>
          <Icon name="close" size={17} />
        </button>
      </div>
      <div class="now-playing-side">
        <button class="now-playing-art" title="open song" onClick={openSong}>
          <Cover {...coverOf(song)} size={400} label={song.title} />
        </button>
        <div class="now-playing-text">
          <h1 class="now-playing-title" title={song.title}>{song.title}</h1>
          <div class="muted ellipsis">
            {song.author}
            {song.era && ` · ${song.era}`}
          </div>
        </div>
        <div class="now-playing-controls">
          <SeekBar />
          <div class="now-playing-row">
            <LikeButton id={song.id} size={19} />
            <TransportButtons />
            <VolumeControl />
          </div>
        </div>
      </div>
      <div class="now-playing-lyrics">
        <LyricsPanel />
      </div>
    </div>
  );
}
