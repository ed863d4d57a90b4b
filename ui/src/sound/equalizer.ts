// The equaliser as values: ten peaking bands an octave apart, a preamp, the presets, and the
// response curve they give (the same filters the graph builds, so the drawing is what is heard).

export const BANDS = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000] as const;
export const BAND_LIMIT = 12;
/** One octave wide, so neighbouring bands meet at about half their gain. */
export const BAND_Q = 1.41;

export interface EqualizerSetting {
  preamp: number;
  bands: number[];
}

export interface EqualizerPreset extends EqualizerSetting {
  name: string;
}

export const FLAT: EqualizerSetting = { preamp: 0, bands: BANDS.map(() => 0) };

export const PRESETS: readonly EqualizerPreset[] = [
  { name: 'flat', ...FLAT },
  { name: 'bass', preamp: -4, bands: [6, 5, 4, 2, 0, 0, 0, 0, 0, 0] },
  { name: 'treble', preamp: -4, bands: [0, 0, 0, 0, 0, 1, 2, 4, 5, 6] },
  { name: 'vocal', preamp: -2, bands: [-2, -2, -1, 0, 2, 3, 3, 2, 0, -1] },
  { name: 'loudness', preamp: -4, bands: [5, 4, 2, 0, -1, 0, 0, 2, 4, 5] },
];

const clamp = (v: number, limit: number) => Math.min(limit, Math.max(-limit, Math.round(v * 2) / 2));

function number(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** The stored setting made safe: missing or broken parts are flat, gains within ±12 dB in half dBs. */
export function readEqualizer(value: unknown): EqualizerSetting {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return FLAT;
  const given = value as { preamp?: unknown; bands?: unknown };
  const bands = Array.isArray(given.bands) ? given.bands : [];
  return { preamp: clamp(number(given.preamp), BAND_LIMIT), bands: BANDS.map((_, i) => clamp(number(bands[i]), BAND_LIMIT)) };
}

export function readPresets(value: unknown): EqualizerPreset[] {
  if (!Array.isArray(value)) return [];
  const out: EqualizerPreset[] = [];
  for (const item of value) {
    if (!item || typeof item !== 'object') continue;
    const name = (item as { name?: unknown }).name;
    if (typeof name !== 'string' || !name.trim()) continue;
    out.push({ name: name.trim().slice(0, 40), ...readEqualizer(item) });
  }
  return out;
}

export const sameEqualizer = (a: EqualizerSetting, b: EqualizerSetting) =>
  a.preamp === b.preamp && a.bands.every((v, i) => v === b.bands[i]);

/** The gain of one peaking band at `frequency`, in dB (the biquad of the Audio EQ Cookbook that
 *  Web Audio's "peaking" filter is). */
export function bandResponseDb(center: number, gainDb: number, frequency: number, sampleRate = 48000): number {
  if (gainDb === 0) return 0;
  const a = Math.pow(10, gainDb / 40);
  const w0 = (2 * Math.PI * center) / sampleRate;
  const alpha = Math.sin(w0) / (2 * BAND_Q);
  const b0 = 1 + alpha * a, b1 = -2 * Math.cos(w0), b2 = 1 - alpha * a;
  const a0 = 1 + alpha / a, a1 = -2 * Math.cos(w0), a2 = 1 - alpha / a;
  const w = (2 * Math.PI * frequency) / sampleRate;
  const magnitude = (c0: number, c1: number, c2: number) => {
    const re = c0 + c1 * Math.cos(w) + c2 * Math.cos(2 * w);
    const im = -c1 * Math.sin(w) - c2 * Math.sin(2 * w);
    return Math.hypot(re, im);
  };
  return 20 * Math.log10(magnitude(b0, b1, b2) / magnitude(a0, a1, a2));
}

export function responseDb(eq: EqualizerSetting, frequency: number, sampleRate = 48000): number {
  return BANDS.reduce((sum, center, i) => sum + bandResponseDb(center, eq.bands[i] ?? 0, frequency, sampleRate), eq.preamp);
}

/** The curve as an SVG path over `width` × `height`, 20 Hz to 20 kHz on a log scale, ±`range` dB. */
export function responsePath(eq: EqualizerSetting, width: number, height: number, range = 15, points = 96): string {
  const parts: string[] = [];
  for (let i = 0; i < points; i++) {
    const t = i / (points - 1);
    const frequency = 20 * Math.pow(1000, t);
    const db = Math.max(-range, Math.min(range, responseDb(eq, frequency)));
    const x = t * width;
    const y = height / 2 - (db / range) * (height / 2);
    parts.push(`${i ? 'L' : 'M'}${x.toFixed(1)} ${y.toFixed(1)}`);
  }
  return parts.join(' ');
}

/** Where a band's centre lies on the same scale. */
export const bandX = (center: number, width: number) => (Math.log(center / 20) / Math.log(1000)) * width;
