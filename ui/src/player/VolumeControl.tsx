import { Icon } from '../shared/Icon';
import { muted, setVolume, toggleMute, volume } from './player';

export function VolumeControl() {
  const level = muted.value ? 0 : volume.value;
  return (
    <div class="volume">
      <button class="round" title={muted.value ? 'unmute (M)' : 'mute (M)'} aria-label={muted.value ? 'unmute' : 'mute'} aria-pressed={muted.value} onClick={toggleMute}>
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
