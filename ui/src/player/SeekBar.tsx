import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { drawnInSoftware } from '../look/gpu';
import { drawMotion, pointerTime, progressMotion, seekKeyTarget, seekTexts, STILL_AT_START } from './clock';
import { formatTime } from '../shared/format';
import { anchor, duration, position, seek, STEPS } from './player';

const fillShape = (f: number) => `scaleX(${f})`;
// The knob rides a rail as wide as the track, so a percentage of the rail's own width places it.
const knobShape = (f: number) => `translateX(${f * 100}%)`;

export function SeekBar() {
  const track = useRef<HTMLDivElement>(null);
  const [dragAt, setDragAt] = useState<number | null>(null);
  // The time under the pointer, shown above the track while it is over it.
  const [hoverAt, setHoverAt] = useState<number | null>(null);
  const total = duration.value;
  const shown = dragAt ?? position.value;
  const texts = seekTexts(shown, total);
  const fill = useRef<HTMLDivElement>(null);
  const rail = useRef<HTMLDivElement>(null);
  // The bar moves by itself between the anchor's changes: the compositor runs it, the page does not.
  // Drawn in software it steps with the times instead, by whole seconds: one frame a second, not sixty.
  const stepped = drawnInSoftware.value;
  const from = stepped ? { ...STILL_AT_START, at: Math.floor(position.value) } : anchor.value;
  useLayoutEffect(() => {
    const held = dragAt !== null ? { ...STILL_AT_START, at: dragAt } : from;
    const motion = progressMotion(held, total, performance.now());
    const stops = [fill.current && drawMotion(fill.current, motion, fillShape), rail.current && drawMotion(rail.current, motion, knobShape)];
    return () => stops.forEach((stop) => stop && stop());
  }, [from.at, from.stamp, from.moving, total, dragAt]);

  const timeAt = (clientX: number) => {
    const r = track.current!.getBoundingClientRect();
    return pointerTime(clientX, r.left, r.width, total);
  };
  const tipAt = dragAt ?? hoverAt;

  return (
    <div class="seek">
      <span class="time tabular" data-role="elapsed">{texts.elapsed}</span>
      <div
        class={`seek-track${dragAt !== null ? ' dragging' : ''}`}
        ref={track}
        role="slider"
        aria-label="position"
        aria-valuemin={0}
        aria-valuemax={Math.round(total)}
        aria-valuenow={texts.now}
        aria-valuetext={`${texts.elapsed} of ${formatTime(total)}`}
        tabIndex={total > 0 ? 0 : -1}
        onKeyDown={(e) => {
          if (e.ctrlKey || e.altKey || e.metaKey) return;
          const to = seekKeyTarget(e.key, position.value, total, STEPS.seek);
          if (to === null) return;
          // The slider's own arrows: the page's volume keys wait until the focus leaves it.
          e.preventDefault();
          e.stopPropagation();
          seek(to);
        }}
        onPointerDown={(e) => {
          if (total <= 0 || e.button !== 0) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          setDragAt(timeAt(e.clientX));
        }}
        onPointerMove={(e) => {
          if (total <= 0) return;
          const at = timeAt(e.clientX);
          if (dragAt !== null) setDragAt(at);
          else setHoverAt(at);
        }}
        onPointerLeave={() => setHoverAt(null)}
        onPointerUp={(e) => {
          if (dragAt === null) return;
          seek(timeAt(e.clientX));
          setDragAt(null);
        }}
        onPointerCancel={() => setDragAt(null)}
      >
        <div class="seek-fill" ref={fill} />
        <div class="seek-rail" ref={rail}>
          <div class="seek-knob" />
        </div>
        {tipAt !== null && total > 0 && (
          <span class="seek-tip tabular" data-role="seek-tip" style={{ left: `${(tipAt / total) * 100}%` }} aria-hidden="true">
            {formatTime(tipAt)}
          </span>
        )}
      </div>
      <span class="time tabular" data-role="remaining">{texts.remaining}</span>
    </div>
  );
}
