import { describe, expect, it } from 'vitest';
import { combinedLoudness, gatedLoudness, levelGainDb, LoudnessMeter, measureLoudness } from './loudness';

const RATE = 48000;

function sine(frequency: number, dbfs: number, seconds: number, rate = RATE): Float32Array {
  const out = new Float32Array(Math.round(seconds * rate));
  const amplitude = Math.pow(10, dbfs / 20);
  for (let i = 0; i < out.length; i++) out[i] = amplitude * Math.sin((2 * Math.PI * frequency * i) / rate);
  return out;
}

describe('measureLoudness', () => {
  it.each([
    { name: '1 kHz at -20 dBFS, mono, 48 kHz', ch: [sine(1000, -20, 10)], rate: RATE, lufs: -23.0 },
    { name: '1 kHz at -20 dBFS, mono, 44.1 kHz', ch: [sine(1000, -20, 10, 44100)], rate: 44100, lufs: -23.0 },
    // Two equal channels carry twice the power of one.
    { name: '1 kHz at -23 dBFS, stereo', ch: [sine(1000, -23, 10), sine(1000, -23, 10)], rate: RATE, lufs: -23.0 },
  ])('$name measures $lufs LUFS', ({ ch, rate, lufs }) => {
    expect(Math.abs(measureLoudness(ch, rate).integrated - lufs)).toBeLessThanOrEqual(0.1);
  });

  it('gives the sample peak in dBFS', () => {
    expect(measureLoudness([sine(997, -6, 2)], RATE).peak).toBeCloseTo(-6, 2);
  });

  it('leaves out quiet passages through the relative gate', () => {
    // 20 s at -20 dBFS and 20 s 30 dB quieter: the quiet half falls under the relative gate.
    const loud = sine(1000, -20, 20);
    const joined = new Float32Array(loud.length * 2);
    joined.set(loud);
    joined.set(sine(1000, -50, 20), loud.length);
    expect(measureLoudness([joined], RATE).integrated).toBeCloseTo(-23.0, 0);
  });

  it.each([
    { name: 'silence', ch: [new Float32Array(RATE * 2)] },
    { name: 'shorter than one block', ch: [sine(1000, -20, 0.3)] },
    { name: 'under the absolute gate', ch: [sine(1000, -75, 3)] },
    { name: 'no samples', ch: [] as Float32Array[] },
  ])('$name has no integrated loudness', ({ ch }) => {
    expect(measureLoudness(ch, RATE).integrated).toBe(-Infinity);
  });
});

describe('gatedLoudness', () => {
  it('is the loudness of equal blocks', () => {
    expect(gatedLoudness([0.01, 0.01, 0.01])).toBeCloseTo(-0.691 - 20, 6);
  });
});

describe('levelGainDb', () => {
  it.each([
    { name: 'quiet song raised to the target', song: { integrated: -20, peak: -12 }, era: null, gain: 6 },
    { name: 'loud song lowered', song: { integrated: -8, peak: -0.1 }, era: null, gain: -6 },
    { name: 'boost stops at -1 dBFS peak', song: { integrated: -20, peak: -3 }, era: null, gain: 2 },
    { name: 'era loudness decides per era', song: { integrated: -20, peak: -12 }, era: -16, gain: 2 },
    { name: 'silence left as it is', song: { integrated: -Infinity, peak: -Infinity }, era: null, gain: 0 },
  ])('$name', ({ song, era, gain }) => {
    expect(levelGainDb(song, -14, era)).toBeCloseTo(gain, 6);
  });

  it('combines an era by power', () => {
    expect(combinedLoudness([{ integrated: -10, peak: 0 }, { integrated: -10, peak: 0 }])).toBeCloseTo(-10, 6);
    expect(combinedLoudness([{ integrated: -10, peak: 0 }, { integrated: -Infinity, peak: 0 }, { integrated: -20, peak: 0 }])).toBeCloseTo(-12.596, 2);
  });
});

describe('LoudnessMeter', () => {
  it('measures a song given in pieces as it measures it whole', () => {
    const whole = [sine(1000, -20, 3.33), sine(500, -26, 3.33)];
    const meter = new LoudnessMeter(RATE, 2);
    for (let at = 0; at < whole[0]!.length; at += 7777) meter.push(whole.map((c) => c.subarray(at, at + 7777)));
    const pieces = meter.result();
    const once = measureLoudness(whole, RATE);
    expect(pieces.integrated).toBeCloseTo(once.integrated, 9);
    expect(pieces.peak).toBeCloseTo(once.peak, 9);
  });
});
