import { useRef, useState } from 'preact/hooks';
import { formatRemaining, formatTime } from '../shared/format';
import { duration, position, seek } from './player';

export function SeekBar() {
  const track = useRef<HTMLDivElement>(null);
  const [dragAt, setDragAt] = useState<number | null>(null);
  const total = duration.value;
  const shown = dragAt ?? position.value;
  const fraction = total > 0 ? Math.min(1, Math.max(0, shown / total)) : 0;

  const timeAt = (clientX: number) => {
    const r = track.current!.getBoundingClientRect();
    return (Math.min(Math.max(clientX - r.left, 0), r.width) / Math.max(1, r.width)) * total;
  };

  return (
    <div class="seek">
      <span class="time tabular" data-role="elapsed">{formatTime(shown)}</span>
      <div
        class={`seek-track${dragAt !== null ? ' dragging' : ''}`}
        ref={track}
        role="slider"
        aria-label="position"
        aria-valuemin={0}
        aria-valuemax={Math.round(total)}
        aria-valuenow={Math.round(shown)}
        onPointerDown={(e) => {
          if (total <= 0 || e.button !== 0) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          setDragAt(timeAt(e.clientX));
        }}
        onPointerMove={(e) => {
          if (dragAt !== null) setDragAt(timeAt(e.clientX));
        }}
        onPointerUp={(e) => {
          if (dragAt === null) return;
          seek(timeAt(e.clientX));
          setDragAt(null);
        }}
        onPointerCancel={() => setDragAt(null)}
      >
        <div class="seek-fill" style={{ transform: `scaleX(${fraction})` }} />
        <div class="seek-knob" style={{ left: `${fraction * 100}%` }} />
      </div>
      <span class="time tabular" data-role="remaining">{formatRemaining(shown, total)}</span>
    </div>
  );
}
