// The accent colours come from the playing song's cover, computed on the native side. The page
// asks for the cover it shows and takes only the answer for that cover.

import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { parseJson } from '../shared/json';

export type Rgb = [number, number, number];

/** The look before any song plays: one of the shipped era covers. */
export const DEFAULT_COVER = 'covers/velvet-debris.jpg';
const FALLBACK: { rgb: Rgb; rgb2: Rgb } = { rgb: [155, 107, 255], rgb2: [196, 129, 66] };

export const coverRef = signal<string>(DEFAULT_COVER);
export const accent = signal(FALLBACK);

function isRgb(value: unknown): value is Rgb {
  return Array.isArray(value) && value.length === 3 && value.every((n) => typeof n === 'number');
}

export function showCover(ref: string | null): void {
  const wanted = ref || DEFAULT_COVER;
  if (wanted === coverRef.value) return;
  coverRef.value = wanted;
  bridge()?.requestAccent(wanted);
}

export function requestInitialAccent(): void {
  bridge()?.requestAccent(coverRef.value);
}

export function onAccent(ref: string, text: string): void {
  if (ref !== coverRef.value) return;
  const parsed = parseJson<{ rgb?: unknown; rgb2?: unknown }>(text, {});
  if (isRgb(parsed.rgb) && isRgb(parsed.rgb2)) accent.value = { rgb: parsed.rgb, rgb2: parsed.rgb2 };
}

export function applyAccent(root: HTMLElement, value: { rgb: Rgb; rgb2: Rgb }): void {
  root.style.setProperty('--accent', value.rgb.join(' '));
  root.style.setProperty('--accent-2', value.rgb2.join(' '));
}
