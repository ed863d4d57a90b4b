// What levelling knows and decides: the measured loudness of songs (kept by the native side in
// the cache folder) and the gain each song gets under the listener's settings.

import { signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { parseJson } from '../shared/json';
import { numberSetting, textSetting } from '../settings/settings';
import { combinedLoudness, dbToGain, DEFAULT_TARGET, levelGainDb, LEVELLINGS, type Levelling, type Loudness } from './loudness';

/** Measured songs by id. */
export const measured = signal<ReadonlyMap<number, Loudness>>(new Map());

export const levelling = (): Levelling => textSetting('levelling', LEVELLINGS, 'song');
export const levelTarget = (): number => Math.min(0, Math.max(-40, numberSetting('levelTarget', DEFAULT_TARGET)));

interface Stored {
  lufs: number | null;
  peak: number | null;
}

const toLoudness = (s: Stored): Loudness => ({
  integrated: typeof s.lufs === 'number' ? s.lufs : -Infinity,
  peak: typeof s.peak === 'number' ? s.peak : -Infinity,
});

/** The cache as the native side keeps it: `{"<id>": {"lufs", "peak"}}`, null for no value. */
export function parseMeasured(text: string): Map<number, Loudness> {
  const data = parseJson<Record<string, Stored> | null>(text, null);
  const out = new Map<number, Loudness>();
  if (!data || typeof data !== 'object' || Array.isArray(data)) return out;
  for (const [key, value] of Object.entries(data)) {
    const id = Number(key);
    if (Number.isInteger(id) && id !== 0 && value && typeof value === 'object') out.set(id, toLoudness(value));
  }
  return out;
}

export function loadMeasured(bridge: Bridge): void {
  bridge.getLoudness?.((text) => {
    const stored = parseMeasured(text);
    // Measurements made while the answer was on its way stay.
    for (const [id, value] of measured.value) stored.set(id, value);
    measured.value = stored;
  });
}

const finite = (n: number) => (Number.isFinite(n) ? Math.round(n * 100) / 100 : null);

export function recordMeasured(bridge: Bridge | null, id: number, value: Loudness): void {
  const next = new Map(measured.value);
  next.set(id, value);
  measured.value = next;
  bridge?.saveLoudness?.(JSON.stringify({ [id]: { lufs: finite(value.integrated), peak: finite(value.peak) } }));
}

export interface EraOf {
  (id: number): string | null;
}

/** The linear gain for a song, or null while it is not measured (it keeps the level it has). */
export function songGain(id: number, eraOf: EraOf, mode: Levelling = levelling(), target = levelTarget(), known = measured.value): number | null {
  if (mode === 'off') return 1;
  const own = known.get(id);
  if (!own) return null;
  if (mode === 'song') return dbToGain(levelGainDb(own, target));
  const era = eraOf(id);
  const group: Loudness[] = [];
  if (era !== null) for (const [other, value] of known) if (eraOf(other) === era) group.push(value);
  return dbToGain(levelGainDb(own, target, group.length ? combinedLoudness(group) : null));
}
