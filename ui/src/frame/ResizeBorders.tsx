import { bridge } from '../bridge/handle';
import { maximized } from '../app/session';

const EDGES = ['top', 'bottom', 'left', 'right', 'top-left', 'top-right', 'bottom-left', 'bottom-right'] as const;

/** Thin borders and corners that resize the frameless window through the window system. */
export function ResizeBorders() {
  if (maximized.value) return null;
  return (
    <div class="resize-borders" aria-hidden="true">
      {EDGES.map((edge) => (
        <div
          key={edge}
          class={`resize ${edge}`}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            bridge()?.winResize(edge);
          }}
        />
      ))}
    </div>
  );
}
