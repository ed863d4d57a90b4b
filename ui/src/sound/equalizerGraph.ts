// The equaliser in the sound graph: preamp, ten peaking filters, then a limiter so that boosted
// bands do not clip. It only wires nodes; what they do comes from equalizer.ts.

import { BAND_Q, BANDS, type EqualizerSetting } from './equalizer';

/** The limiter: hard above -1 dBFS, quick to catch a peak. */
const THRESHOLD = -1;
const RATIO = 20;
/** The compressor lifts its output by (its gain at 0 dBFS)^-0.6 (the Web Audio makeup gain);
 *  taken back after it, so the limiter changes nothing under its threshold. */
const MAKEUP_DB = 0.6 * (-THRESHOLD - -THRESHOLD / RATIO);

export interface EqualizerGraph {
  apply(setting: EqualizerSetting): void;
}

export function equalizerGraph(context: AudioContext, insert: (first: AudioNode, last: AudioNode) => void): EqualizerGraph {
  const preamp = context.createGain();
  const filters = BANDS.map((frequency) => {
    const filter = context.createBiquadFilter();
    filter.type = 'peaking';
    filter.frequency.value = frequency;
    filter.Q.value = BAND_Q;
    filter.gain.value = 0;
    return filter;
  });
  const limiter = context.createDynamicsCompressor();
  limiter.threshold.value = THRESHOLD;
  limiter.knee.value = 0;
  limiter.ratio.value = RATIO;
  limiter.attack.value = 0.002;
  limiter.release.value = 0.1;
  const makeup = context.createGain();
  makeup.gain.value = Math.pow(10, -MAKEUP_DB / 20);
  let last: AudioNode = preamp;
  for (const filter of filters) {
    last.connect(filter);
    last = filter;
  }
  last.connect(limiter);
  limiter.connect(makeup);
  insert(preamp, makeup);
  return {
    apply(setting) {
      // Short glides, so dragging a slider is not heard as steps.
      const now = context.currentTime;
      preamp.gain.setTargetAtTime(Math.pow(10, setting.preamp / 20), now, 0.02);
      filters.forEach((filter, i) => filter.gain.setTargetAtTime(setting.bands[i] ?? 0, now, 0.02));
    },
  };
}
