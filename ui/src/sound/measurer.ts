// Hands decoded songs to the measuring worker and answers with their loudness.

import type { Loudness } from './loudness';
import LoudnessWorker from './loudness.worker?worker&inline';

let worker: Worker | null = null;
let nextId = 1;
const waiting = new Map<number, (result: Loudness | null) => void>();

function start(): Worker {
  const made = new LoudnessWorker();
  made.onmessage = (e: MessageEvent<{ id: number } & Loudness>) => {
    const done = waiting.get(e.data.id);
    waiting.delete(e.data.id);
    done?.({ integrated: e.data.integrated, peak: e.data.peak });
  };
  made.onerror = () => {
    // A broken worker answers no one: those waiting learn it at once, the next job starts anew.
    for (const done of waiting.values()) done(null);
    waiting.clear();
    worker = null;
  };
  return made;
}

/** The loudness of a decoded song; null when it could not be measured. The samples are copied,
 *  so the buffer goes on playing. */
export function measure(buffer: AudioBuffer): Promise<Loudness | null> {
  worker ??= start();
  const id = nextId++;
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker!.postMessage({ id, channels, sampleRate: buffer.sampleRate }, channels.map((c) => c.buffer));
  });
}
