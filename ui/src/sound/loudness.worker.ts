// Measures songs off the page's thread, in pieces: a four-minute song costs about 130 ms of CPU,
// and no piece holds more than a few seconds of samples.

import { LoudnessMeter } from './loudness';

type Message =
  | { id: number; start: { sampleRate: number; channels: number } }
  | { id: number; piece: Float32Array[] }
  | { id: number; end: true };

const meters = new Map<number, LoudnessMeter>();

self.onmessage = (e: MessageEvent<Message>) => {
  const message = e.data;
  if ('start' in message) {
    meters.set(message.id, new LoudnessMeter(message.start.sampleRate, message.start.channels));
  } else if ('piece' in message) {
    meters.get(message.id)?.push(message.piece);
  } else {
    const meter = meters.get(message.id);
    meters.delete(message.id);
    if (meter) self.postMessage({ id: message.id, ...meter.result() });
  }
};
