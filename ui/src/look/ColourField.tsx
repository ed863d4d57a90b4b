import { useEffect, useRef } from 'preact/hooks';
import { glassLevel } from '../settings/settings';
import { scrolledWithin } from './activity';
import { coverRef } from './accent';
import { ColourField as Field, FIELD_H, FIELD_W, makeBlob } from './field';

const FRAME_MS = 100;

export function ColourField() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const field = useRef<Field | null>(null);
  const fading = useRef(false);
  const level = glassLevel();
  const ref = coverRef.value;

  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    if (!ctx) return;
    field.current = new Field(ctx);
    field.current.draw(false);
  }, []);

  useEffect(() => {
    const image = new Image();
    image.onload = () => {
      field.current?.setBlob(makeBlob(image));
      fading.current = true;
    };
    image.src = ref;
  }, [ref]);

  useEffect(() => {
    const still = window.matchMedia('(prefers-reduced-motion: reduce)');
    const timer = setInterval(() => {
      const f = field.current;
      if (!f || document.hidden) return;
      const moving = level === 'full' && !still.matches;
      // The list's scrolling gets the frames; the field is too slow for anyone to see it wait.
      if (moving && scrolledWithin(300)) return;
      if (!moving && !fading.current) return;
      fading.current = f.draw(moving);
    }, FRAME_MS);
    return () => clearInterval(timer);
  }, [level]);

  return (
    <div class="field" aria-hidden="true" data-level={level}>
      <canvas ref={canvas} width={FIELD_W} height={FIELD_H} />
      <div class="field-shade" />
    </div>
  );
}
