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

/** Seconds of samples copied to the worker at a time. */
const PIECE_SECONDS = 5;

/** The loudness of a decoded song; null when it could not be measured. The samples go to the
 *  worker in short copies, so the buffer plays on and no second copy of the song is held. */
export async function measure(buffer: AudioBuffer): Promise<Loudness | null> {
  worker ??= start();
  const id = nextId++;
  const target = worker;
  const answer = new Promise<Loudness | null>((resolve) => waiting.set(id, resolve));
  target.postMessage({ id, start: { sampleRate: buffer.sampleRate, channels: buffer.numberOfChannels } });
  const piece = Math.round(PIECE_SECONDS * buffer.sampleRate);
  for (let at = 0; at < buffer.length; at += piece) {
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice(at, at + piece));
    target.postMessage({ id, piece: channels }, channels.map((c) => c.buffer));
    // A breath between pieces, so the copies never pile up ahead of the worker.
    if (at % (piece * 8) === 0) await new Promise((r) => setTimeout(r, 0));
  }
  target.postMessage({ id, end: true });
  return answer;
}
