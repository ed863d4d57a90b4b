import { songDrag } from './songDrag';

/** What is being carried, beside the pointer. */
export function SongDragGhost() {
  const drag = songDrag.value;
  if (!drag) return null;
  return (
    <div class="song-drag glass-strong" style={{ left: `${drag.x + 14}px`, top: `${drag.y + 10}px` }} aria-hidden="true">
      {drag.label}
    </div>
  );
}
