// CPU of one measurement: a four-minute stereo song at 44.1 kHz (the budget is 150 ms).
//   npx vitest bench --run src/sound/loudness.bench.ts
import { bench } from 'vitest';
import { measureLoudness } from './loudness';

const RATE = 44100;
const length = 240 * RATE;
const channels = [0, 1].map((c) => {
  const data = new Float32Array(length);
  // A tone that swells and fades, so that the gates have work to do.
  for (let i = 0; i < length; i++) data[i] = 0.3 * Math.sin((2 * Math.PI * (220 + 110 * c) * i) / RATE) * (0.5 + 0.5 * Math.sin(i / RATE / 7));
  return data;
});

bench('measureLoudness, 4 min stereo 44.1 kHz', () => {
  measureLoudness(channels, RATE);
}, { iterations: 10, warmupIterations: 2 });
