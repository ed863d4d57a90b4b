// The slow colour field behind the glass: the cover, reduced to a few pixels, saturated and
// darkened, turning in three layers. It is drawn small and stretched over the window, which is
// what blurs it; a small canvas costs little to redraw, so it moves at a calm 10 frames a second.

const BLOBS = [
  { period: 46, dir: 1, dx: -0.09, dy: -0.06, scale: 1.0, alpha: 0.92, screen: false },
  { period: 63, dir: -1, dx: 0.11, dy: 0.07, scale: 0.92, alpha: 0.5, screen: true },
  { period: 85, dir: -1, dx: -0.05, dy: 0.1, scale: 1.06, alpha: 0.45, screen: false },
] as const;

export const FIELD_W = 96;
export const FIELD_H = 60;
const FADE_MS = 1400;

export function makeBlob(image: HTMLImageElement): HTMLCanvasElement {
  const tiny = document.createElement('canvas');
  tiny.width = tiny.height = 14;
  const t = tiny.getContext('2d')!;
  t.filter = 'saturate(1.9) brightness(0.62)';
  t.drawImage(image, 0, 0, 14, 14);
  const blob = document.createElement('canvas');
  blob.width = blob.height = 64;
  const b = blob.getContext('2d')!;
  b.imageSmoothingEnabled = true;
  b.imageSmoothingQuality = 'high';
  b.beginPath();
  b.roundRect(0, 0, 64, 64, 26);
  b.clip();
  b.drawImage(tiny, 0, 0, 64, 64);
  return blob;
}

function drawLayers(ctx: CanvasRenderingContext2D, blob: HTMLCanvasElement, seconds: number, alpha: number): void {
  const side = 1.65 * Math.max(FIELD_W, FIELD_H);
  for (const layer of BLOBS) {
    ctx.save();
    ctx.globalAlpha = layer.alpha * alpha;
    ctx.globalCompositeOperation = layer.screen ? 'screen' : 'source-over';
    ctx.translate(FIELD_W / 2 + layer.dx * side, FIELD_H / 2 + layer.dy * side);
    ctx.rotate(((layer.dir * seconds) / layer.period) * Math.PI * 2);
    ctx.scale(layer.scale, layer.scale);
    ctx.drawImage(blob, -side / 2, -side / 2, side, side);
    ctx.restore();
  }
}

export class ColourField {
  private blob: HTMLCanvasElement | null = null;
  private previous: HTMLCanvasElement | null = null;
  private changedAt = 0;
  private readonly started = performance.now();

  constructor(private readonly ctx: CanvasRenderingContext2D) {}

  /** A new cover; `fade` false shows it at once, without a cross-fade from the old one. */
  setBlob(blob: HTMLCanvasElement, fade = true): void {
    this.previous = fade ? this.blob : null;
    this.blob = blob;
    this.changedAt = performance.now();
  }

  /** Draws one frame; `moving` false keeps the layers still. Returns whether a fade is running. */
  draw(moving: boolean): boolean {
    const ctx = this.ctx;
    const now = performance.now();
    const seconds = moving ? (now - this.started) / 1000 : 8;
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.fillStyle = 'rgb(7,7,12)';
    ctx.fillRect(0, 0, FIELD_W, FIELD_H);
    const fade = Math.min(1, (now - this.changedAt) / FADE_MS);
    if (this.previous && fade < 1) drawLayers(ctx, this.previous, seconds, 1 - fade);
    if (this.blob) drawLayers(ctx, this.blob, seconds, this.previous ? fade : 1);
    return fade < 1;
  }
}
