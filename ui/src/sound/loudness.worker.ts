// Measures songs off the page's thread: a four-minute song costs tens of milliseconds of CPU.

import { measureLoudness } from './loudness';

interface Job {
  id: number;
  channels: Float32Array[];
  sampleRate: number;
}

self.onmessage = (e: MessageEvent<Job>) => {
  const { id, channels, sampleRate } = e.data;
  const { integrated, peak } = measureLoudness(channels, sampleRate);
  self.postMessage({ id, integrated, peak });
};
