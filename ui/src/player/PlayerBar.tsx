import { Cover, coverOf } from '../shared/Cover';
import { Icon } from '../shared/Icon';
import { LikeButton } from '../library/LikeButton';
import { AddToPlaylistButton } from '../library/AddToPlaylistButton';
import { DownloadButton } from '../downloads/DownloadButton';
import { navigate } from '../browse/router';
import { panelOpen, panelView, showPanel } from '../app/panel';
import {
  buffering, currentSong, cycleRepeat, nextSong, playing, previousSong, repeat, setSleep, shuffle, sleep, sleepShown, toggleShuffle, togglePlay,
} from './player';
import { SeekBar } from './SeekBar';
import { VolumeControl } from './VolumeControl';

export function PlayerBar() {
  const song = currentSong.value;
  const rep = repeat.value;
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
        <div class="transport-buttons">
          <button class={`round${shuffle.value ? ' on' : ''}`} title="shuffle" aria-label="shuffle" aria-pressed={shuffle.value} data-action="shuffle" onClick={toggleShuffle}>
            <Icon name="shuffle" size={18} />
          </button>
          <button class="round" title="previous (P)" aria-label="previous" data-action="prev" onClick={previousSong}>
            <Icon name="prev" size={20} filled />
          </button>
          <button class={`play-button${buffering.value ? ' busy' : ''}`} title="play/pause (space)" aria-label={playing.value ? 'pause' : 'play'} data-action="play" onClick={togglePlay}>
            <Icon name={playing.value ? 'pause' : 'play'} size={22} filled />
          </button>
          <button class="round" title="next (N)" aria-label="next" data-action="next" onClick={nextSong}>
            <Icon name="next" size={20} filled />
          </button>
          <button
            class={`round repeat${rep !== 'off' ? ' on' : ''}`}
            title={`repeat: ${rep}`}
            aria-label={`repeat ${rep}`}
            data-action="repeat"
            data-repeat={rep}
            onClick={cycleRepeat}
          >
            <Icon name="repeat" size={18} />
            {rep === 'one' && <span class="repeat-one">1</span>}
          </button>
        </div>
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
        <VolumeControl />
      </div>
    </footer>
  );
}
