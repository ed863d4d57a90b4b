// A small reading of the volume that shows for a moment when a key changes it, since the slider
// itself may be out of sight or too small to read.

import { signal } from '@preact/signals';
import { useEffect, useState } from 'preact/hooks';
import { Icon } from '../shared/Icon';
import { muted, volume } from './player';

const SHOWN_MS = 1200;
const asked = signal(0);

export function showVolumeIndicator(): void {
  asked.value++;
}

export function VolumeIndicator() {
  const [visible, setVisible] = useState(false);
  const times = asked.value;
  useEffect(() => {
    if (times === 0) return;
    setVisible(true);
    const timer = setTimeout(() => setVisible(false), SHOWN_MS);
    return () => clearTimeout(timer);
  }, [times]);
  if (!visible) return null;
  const level = muted.value ? 0 : volume.value;
  const percent = Math.round(level * 100);
  return (
    <div class="volume-indicator glass-strong" role="status" aria-live="polite" data-role="volume-indicator">
      <Icon name={level === 0 ? 'mute' : level < 0.5 ? 'volumeLow' : 'volume'} size={18} />
      <span class="volume-indicator-bar" aria-hidden="true">
        <span style={{ width: `${percent}%` }} />
      </span>
      <span class="tabular">{muted.value ? 'muted' : `${percent}%`}</span>
    </div>
  );
}
