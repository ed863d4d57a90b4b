import { Icon } from '../shared/Icon';
import { buffering, cycleRepeat, nextSong, playing, previousSong, repeat, shuffle, toggleShuffle, togglePlay } from './player';

/** Shuffle, previous, play, next and repeat: the same buttons in the bar, the now-playing view and
 *  the compact player. `slim` leaves shuffle and repeat out. */
export function TransportButtons({ slim = false }: { slim?: boolean }) {
  const rep = repeat.value;
  return (
    <div class="transport-buttons">
      {!slim && (
        <button class={`round${shuffle.value ? ' on' : ''}`} title="shuffle" aria-label="shuffle" aria-pressed={shuffle.value} data-action="shuffle" onClick={toggleShuffle}>
          <Icon name="shuffle" size={18} />
        </button>
      )}
      <button class="round" title="previous (P)" aria-label="previous" data-action="prev" onClick={previousSong}>
        <Icon name="prev" size={20} filled />
      </button>
      <button class={`play-button${buffering.value ? ' busy' : ''}`} title="play/pause (space)" aria-label={playing.value ? 'pause' : 'play'} data-action="play" onClick={togglePlay}>
        <Icon name={playing.value ? 'pause' : 'play'} size={22} filled />
      </button>
      <button class="round" title="next (N)" aria-label="next" data-action="next" onClick={nextSong}>
        <Icon name="next" size={20} filled />
      </button>
      {!slim && (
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
      )}
    </div>
  );
}
