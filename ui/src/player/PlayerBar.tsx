import { Cover, coverOf } from '../shared/Cover';
import { Icon } from '../shared/Icon';
import { LikeButton } from '../library/LikeButton';
import { AddToPlaylistButton } from '../library/AddToPlaylistButton';
import { DownloadButton } from '../downloads/DownloadButton';
import { navigate } from '../browse/router';
import { panelOpen, panelView, showPanel } from '../app/panel';
import { currentSong, setSleep, sleep, sleepShown } from './player';
import { TransportButtons } from './TransportButtons';
import { nowPlayingOpen, setCompact } from '../app/compact';
import { SeekBar } from './SeekBar';
import { VolumeControl } from './VolumeControl';

export function PlayerBar() {
  const song = currentSong.value;
  return (
    <footer class="player-bar glass">
      <div class="now">
        {song ? (
          <>
            <button class="now-art" title="open song" onClick={() => navigate({ view: 'song', id: song.id })}>
              <Cover {...coverOf(song)} size={56} label={song.title} />
            </button>
            <div class="now-text">
              <button class="link now-title ellipsis" title={song.title} onClick={() => navigate({ view: 'song', id: song.id })}>{song.title}</button>
              <div class="now-sub muted ellipsis">
                {song.author}
                {song.era && (
                  <>
                    {' · '}
                    <button class="link" onClick={() => navigate({ view: 'era', era: song.era! })}>{song.era}</button>
                  </>
                )}
              </div>
            </div>
            <LikeButton id={song.id} size={18} />
            <AddToPlaylistButton id={song.id} />
            <DownloadButton song={song} />
          </>
        ) : (
          <div class="now-text muted">nothing playing</div>
        )}
      </div>

      <div class="transport">
        <TransportButtons />
        <SeekBar />
      </div>

      <div class="bar-right">
        {sleep.value && (
          <button class="chip sleep-chip tabular" data-role="sleep" title="cancel the sleep timer" aria-label={`sleep timer, ${sleepShown.value} left: cancel`} onClick={() => setSleep(null)}>
            sleep {sleepShown.value}
          </button>
        )}
        <button
          class={`round${panelOpen.value && panelView.value === 'lyrics' ? ' on' : ''}`}
          title="lyrics (L)"
          aria-label="lyrics"
          data-action="lyrics"
          onClick={() => showPanel('lyrics')}
        >
          <Icon name="lyrics" size={19} />
        </button>
        <button
          class={`round${panelOpen.value && panelView.value === 'queue' ? ' on' : ''}`}
          title="queue"
          aria-label="queue"
          data-action="queue"
          onClick={() => showPanel('queue')}
        >
          <Icon name="queue" size={19} />
        </button>
        <button class="round" title="now playing" aria-label="now playing" data-action="now-playing" disabled={!song} onClick={() => (nowPlayingOpen.value = true)}>
          <Icon name="expand" size={18} />
        </button>
        <button class="round" title="compact player" aria-label="compact player" data-action="compact" onClick={() => setCompact(true)}>
          <Icon name="compact" size={18} />
        </button>
        <VolumeControl />
      </div>
    </footer>
  );
}
