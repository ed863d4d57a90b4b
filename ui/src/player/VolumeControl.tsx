import { Icon } from '../shared/Icon';
import { muted, setVolume, toggleMute, volume } from './player';

export function VolumeControl() {
  const level = muted.value ? 0 : volume.value;
  return (
    <div class="volume">
      <button class="round" title={level === 0 ? 'unmute (M)' : 'mute (M)'} aria-label={level === 0 ? 'unmute' : 'mute'} aria-pressed={level === 0} onClick={toggleMute}>
        <Icon name={level === 0 ? 'mute' : level < 0.5 ? 'volumeLow' : 'volume'} size={19} />
      </button>
      <input
        class="volume-slider"
        type="range"
        min={0}
        max={1}
        step={0.01}
        value={level}
        aria-label="volume"
        style={{ '--v': String(level) }}
        onInput={(e) => setVolume(Number(e.currentTarget.value))}
      />
    </div>
  );
}
