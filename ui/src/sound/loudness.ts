// Integrated loudness and sample peak as broadcasters measure them (ITU-R BS.1770 / EBU R128):
// K-weighting, 400 ms blocks every 100 ms, an absolute gate at -70 LUFS and a relative one 10 LU
// under the mean of the blocks the first gate kept.

export interface Loudness {
  /** Integrated loudness in LUFS; -Infinity when nothing passes the gates (silence, too short). */
  integrated: number;
  /** The largest sample magnitude, in dBFS. */
  peak: number;
}

interface Biquad {
  b0: number; b1: number; b2: number; a1: number; a2: number;
}

/** The two stages of the K-weighting filter for a sample rate, from their analogue prototypes so
 *  that every rate gets the curve the standard gives at 48 kHz. */
export function kWeighting(sampleRate: number): [Biquad, Biquad] {
  let k = Math.tan((Math.PI * 1681.974450955533) / sampleRate);
  let q = 0.7071752369554196;
  const vh = Math.pow(10, 3.999843853973347 / 20);
  const vb = Math.pow(vh, 0.4996667741545416);
  let a0 = 1 + k / q + k * k;
  const shelf: Biquad = {
    b0: (vh + (vb * k) / q + k * k) / a0,
    b1: (2 * (k * k - vh)) / a0,
    b2: (vh - (vb * k) / q + k * k) / a0,
    a1: (2 * (k * k - 1)) / a0,
    a2: (1 - k / q + k * k) / a0,
  };
  k = Math.tan((Math.PI * 38.13547087602444) / sampleRate);
  q = 0.5003270373238773;
  a0 = 1 + k / q + k * k;
  const highPass: Biquad = { b0: 1, b1: -2, b2: 1, a1: (2 * (k * k - 1)) / a0, a2: (1 - k / q + k * k) / a0 };
  return [shelf, highPass];
}

const ABSOLUTE_GATE = -70;
const RELATIVE_GATE = 10;

const loudnessOf = (meanSquare: number) => -0.691 + 10 * Math.log10(meanSquare);

/**
 * Measures a song as its samples arrive, in pieces of any length: the K-weighted squares are
 * summed per 100 ms step over every channel (front channels, weight 1 each), and a block is four
 * steps in a row.
 */
export class LoudnessMeter {
  private readonly step: number;
  private readonly stages: [Biquad, Biquad];
  /** Per channel: the filters' last inputs and outputs (x1, x2, y1, y2, z1, z2). */
  private readonly state: Float64Array[];
  private readonly steps: number[] = [];
  /** Sums of the step being filled, per channel, and how many samples it holds. */
  private readonly partial: Float64Array;
  private filled = 0;
  private top = 0;

  constructor(sampleRate: number, channels: number) {
    this.step = Math.round(sampleRate / 10);
    this.stages = kWeighting(sampleRate);
    this.state = Array.from({ length: channels }, () => new Float64Array(6));
    this.partial = new Float64Array(channels);
  }

  push(channels: readonly Float32Array[]): void {
    const length = channels[0]?.length ?? 0;
    const [s, h] = this.stages;
    // Coefficients and states in locals: this loop is the whole cost of a measurement.
    const sb0 = s.b0, sb1 = s.b1, sb2 = s.b2, sa1 = s.a1, sa2 = s.a2;
    const hb0 = h.b0, hb1 = h.b1, hb2 = h.b2, ha1 = h.a1, ha2 = h.a2;
    const step = this.step;
    const steps = this.steps;
    const first = steps.length;
    let filled = this.filled;
    for (let c = 0; c < channels.length; c++) {
      const data = channels[c]!;
      const st = this.state[c]!;
      let x1 = st[0]!, x2 = st[1]!, y1 = st[2]!, y2 = st[3]!, z1 = st[4]!, z2 = st[5]!;
      let top = this.top;
      let at = this.filled;
      let sum = this.partial[c]!;
      let n = first;
      for (let i = 0; i < length; ) {
        const end = Math.min(length, i + step - at);
        at += end - i;
        for (; i < end; i++) {
          const x = data[i]!;
          if (x > top) top = x;
          else if (-x > top) top = -x;
          const y = sb0 * x + sb1 * x1 + sb2 * x2 - sa1 * y1 - sa2 * y2;
          const z = hb0 * y + hb1 * y1 + hb2 * y2 - ha1 * z1 - ha2 * z2;
          x2 = x1; x1 = x; y2 = y1; y1 = y; z2 = z1; z1 = z;
          sum += z * z;
        }
        if (at === step) {
          steps[n] = (steps[n] ?? 0) + sum;
          n++;
          sum = 0;
          at = 0;
        }
      }
      st[0] = x1; st[1] = x2; st[2] = y1; st[3] = y2; st[4] = z1; st[5] = z2;
      this.partial[c] = sum;
      this.top = top;
      filled = at;
    }
    this.filled = filled;
  }

  result(): Loudness {
    const blockSamples = 4 * this.step;
    const e = this.steps;
    const blocks: number[] = [];
    for (let n = 0; n + 4 <= e.length; n++) blocks.push((e[n]! + e[n + 1]! + e[n + 2]! + e[n + 3]!) / blockSamples);
    return { integrated: gatedLoudness(blocks), peak: this.top > 0 ? 20 * Math.log10(this.top) : -Infinity };
  }
}

export function measureLoudness(channels: readonly Float32Array[], sampleRate: number): Loudness {
  const meter = new LoudnessMeter(sampleRate, channels.length);
  meter.push(channels);
  return meter.result();
}

/** The gated mean of block mean squares (already summed over channels), in LUFS. */
export function gatedLoudness(blocks: readonly number[]): number {
  const kept = blocks.filter((z) => z > 0 && loudnessOf(z) > ABSOLUTE_GATE);
  if (!kept.length) return -Infinity;
  const threshold = loudnessOf(kept.reduce((a, z) => a + z, 0) / kept.length) - RELATIVE_GATE;
  const loud = kept.filter((z) => loudnessOf(z) > threshold);
  return loudnessOf(loud.reduce((a, z) => a + z, 0) / loud.length);
}

export type Levelling = 'off' | 'song' | 'era';
export const LEVELLINGS: readonly Levelling[] = ['off', 'song', 'era'];
export const DEFAULT_TARGET = -14;
/** Levelling never lifts a song's highest sample above this. */
export const PEAK_CEILING = -1;

/** The loudness a group of songs has as a whole: the mean of their powers. */
export function combinedLoudness(songs: readonly Loudness[]): number {
  const audible = songs.filter((s) => Number.isFinite(s.integrated));
  if (!audible.length) return -Infinity;
  return 10 * Math.log10(audible.reduce((a, s) => a + Math.pow(10, s.integrated / 10), 0) / audible.length);
}

/**
 * The gain in dB that brings a song to `target`: its own loudness per song, its era's per era
 * (songs of an era keep their levels to each other). Boosts stop where the song's peak would pass
 * the ceiling; silence and unmeasured loudness leave the song as it is.
 */
export function levelGainDb(song: Loudness, target: number, era: number | null = null): number {
  const reference = era ?? song.integrated;
  if (!Number.isFinite(reference) || !Number.isFinite(target)) return 0;
  const wanted = target - reference;
  const room = Number.isFinite(song.peak) ? PEAK_CEILING - song.peak : wanted;
  return Math.min(wanted, room);
}

export const dbToGain = (db: number) => Math.pow(10, db / 20);
