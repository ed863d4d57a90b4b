import { useEffect, useRef, useState } from 'preact/hooks';
import { glassLevel } from '../settings/settings';
import { scrolledWithin } from './activity';
import { coverRef } from './accent';
import { ColourField as Field, FIELD_H, FIELD_W, makeBlob } from './field';
import { drawnWithGpu } from './gpu';

const FRAME_MS = 100;

/** Loads a cover so that the field's pixels may be read back (the media host allows it); a host
 *  that does not gets the cover all the same, as a picture that can only be drawn. */
function loadCover(src: string, done: (image: HTMLImageElement) => void): () => void {
  let live = true;
  const image = new Image();
  image.crossOrigin = 'anonymous';
  image.onload = () => live && done(image);
  image.onerror = () => {
    const plain = new Image();
    plain.onload = () => live && done(plain);
    plain.src = src;
  };
  image.src = src;
  return () => {
    live = false;
  };
}

/**
 * The backdrop. With a GPU it turns slowly in a small canvas that the compositor stretches over
 * the window. Without one it stands still, painted as the window's background picture: then it
 * costs nothing from frame to frame, and is drawn once for each cover, without a cross-fade.
 */
export function ColourField() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const still = useRef<HTMLDivElement>(null);
  const field = useRef<Field | null>(null);
  const [gpu] = useState(drawnWithGpu);
  const level = glassLevel();
  const ref = coverRef.value;
  const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  const moving = gpu && level === 'full' && !reduced;

  // The still backdrop: the drawn field as a picture behind everything.
  const paintStill = () => {
    const c = canvas.current;
    const div = still.current;
    if (!c || !div) return;
    c.toBlob((blob) => {
      if (!blob) return;
      const url = URL.createObjectURL(blob);
      const old = div.dataset.url;
      div.style.backgroundImage = `url("${url}")`;
      div.dataset.url = url;
      if (old) setTimeout(() => URL.revokeObjectURL(old), 1000);
    });
  };

  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    if (!ctx) return;
    field.current = new Field(ctx);
    field.current.draw(false);
  }, []);

  useEffect(
    () =>
      loadCover(ref, (image) => {
        const f = field.current;
        if (!f) return;
        f.setBlob(makeBlob(image), moving);
        if (moving) return;
        f.draw(false);
        try {
          paintStill();
        } catch {
          // A cover that may not be read back stays a drawn canvas.
          canvas.current?.classList.add('shown');
        }
      }),
    [ref, moving],
  );

  useEffect(() => {
    if (!moving) return;
    const timer = setInterval(() => {
      const f = field.current;
      // The list's scrolling gets the frames; the field is too slow for anyone to see it wait.
      if (!f || document.hidden || scrolledWithin(300)) return;
      f.draw(true);
    }, FRAME_MS);
    return () => clearInterval(timer);
  }, [moving]);

  return (
    <div class="field" aria-hidden="true" data-level={level}>
      <div class="field-still" ref={still} />
      <canvas ref={canvas} width={FIELD_W} height={FIELD_H} class={moving ? 'shown' : ''} />
      <div class="field-shade" />
    </div>
  );
}
