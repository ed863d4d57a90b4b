import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { contrastRatio, over, type Rgb } from './contrast';

const css = readFileSync(join(import.meta.dirname, 'look.css'), 'utf8');

function alphaOf(name: string): number {
  const m = new RegExp(`--${name}: rgba\\(255, 255, 255, ([0-9.]+)\\)`).exec(css);
  if (!m) throw new Error(`no --${name} in look.css`);
  return Number(m[1]);
}

describe('small text contrast', () => {
  const white: Rgb = [255, 255, 255];
  const panel: Rgb = [14, 14, 22];
  // The panels are glass over the shaded colour field: a mid-grey field under the shade, and the
  // panel at its full-glass opacity on top.
  const field = over([0, 0, 0], 0.46, [128, 128, 128]);
  const behind = over(panel, 0.5, field);

  it.each(['muted', 'faint'])('--%s reaches 4.5:1 over a panel', (name) => {
    expect(contrastRatio(over(white, alphaOf(name), behind), behind)).toBeGreaterThanOrEqual(4.5);
  });

  it('the formula gives the known extremes', () => {
    expect(contrastRatio(white, [0, 0, 0])).toBeCloseTo(21);
    expect(contrastRatio(white, white)).toBeCloseTo(1);
  });
});
