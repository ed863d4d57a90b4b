// What the sound tests and benchmarks share: a private PulseAudio server with null sinks, a
// recorder of a sink's monitor, tones written as songs, and measures of recorded samples.

import { spawn, spawnSync } from 'node:child_process';
import { createWriteStream, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { prepareDemo, startPlayer, startService, stopProcess } from './harness.mjs';

export const RATE = 44100;
/** Samples at or under this magnitude (16-bit) count as silence. */
const QUIET = 1;

/** A private PulseAudio server with two null sinks, "rec" (the default) and "second". */
export async function startPulse() {
  const runtime = mkdtempSync(join(tmpdir(), 'sonvey-pulse-'));
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: runtime };
  const child = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--load=module-null-sink sink_name=rec sink_properties=device.description=recorder',
    '--load=module-null-sink sink_name=second sink_properties=device.description=second',
    '--load=module-native-protocol-unix auth-anonymous=1'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const server = `unix:${join(runtime, 'pulse', 'native')}`;
  const deadline = Date.now() + 10_000;
  while (spawnSync('pactl', ['info'], { env: { ...env, PULSE_SERVER: server } }).status !== 0) {
    if (Date.now() > deadline || child.exitCode !== null) throw new Error('pulseaudio did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    server,
    env: { ...env, PULSE_SERVER: server },
    stop: async () => {
      await stopProcess(child);
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

/** Records a sink's monitor, mono 16-bit, until `stop()`, which answers with the samples. */
export function record(pulse, work, sink = 'rec') {
  const file = join(work, `sound-${sink}-${Date.now()}.raw`);
  const out = createWriteStream(file);
  const child = spawn('parec', ['-d', `${sink}.monitor`, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1', '--latency-msec=20'],
    { env: pulse.env, stdio: ['ignore', 'pipe', 'ignore'] });
  child.stdout.pipe(out);
  return {
    async stop() {
      await stopProcess(child);
      await new Promise((r) => out.end(r));
      const bytes = readFileSync(file);
      rmSync(file, { force: true });
      return new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
    },
  };
}

const CODEC = { mp3: ['-c:a', 'libmp3lame', '-b:a', '192k'], m4a: ['-c:a', 'aac', '-b:a', '192k'], flac: ['-c:a', 'flac'] };

/** Writes a tone in the format its name says: `frequency` Hz from `from` s for `seconds`, `gain` dB
 *  from ffmpeg's own sine (at -18 dBFS). */
export function tone(path, { frequency, from = 0, seconds, gain = 0 }) {
  encode(path, `sine=frequency=${frequency}:duration=${from + seconds + 1}:sample_rate=${RATE}`,
    `atrim=${from}:${from + seconds},asetpts=PTS-STARTPTS,volume=${gain}dB`);
}

export function encode(path, source, filter) {
  mkdirSync(dirname(path), { recursive: true });
  rmSync(path, { force: true }); // the demo's clips are hard links: this one alone changes
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', source,
    '-af', filter, '-ac', '2', ...CODEC[path.slice(path.lastIndexOf('.') + 1).toLowerCase()], path]);
  if (r.status !== 0) throw new Error(`ffmpeg: ${r.stderr}`);
}

/** Where sound is: the first and last sample above silence. */
export function audible(samples) {
  let first = -1;
  let last = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]) > 64) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return { first, last };
}

/** The longest run of silent samples between `from` and `to`, and where it starts. */
export function longestSilence(samples, from, to) {
  let best = 0;
  let at = -1;
  let run = 0;
  for (let i = from; i < to; i++) {
    if (Math.abs(samples[i]) <= QUIET) {
      run++;
      if (run > best) {
        best = run;
        at = i - run + 1;
      }
    } else run = 0;
  }
  return { samples: best, at };
}

/** The largest step between neighbouring samples, a click's mark. */
export function largestStep(samples, from, to) {
  let most = 0;
  for (let i = Math.max(1, from); i < to; i++) most = Math.max(most, Math.abs(samples[i] - samples[i - 1]));
  return most;
}

/** The level of one frequency over a window, in dB (Goertzel). */
export function levelAt(samples, from, length, frequency) {
  const k = (2 * Math.PI * frequency) / RATE;
  const c = 2 * Math.cos(k);
  let s1 = 0;
  let s2 = 0;
  for (let i = from; i < from + length; i++) {
    const s = samples[i] / 32768 + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 10 * Math.log10(Math.max(power, 1e-20) / ((length * length) / 4));
}

export function rmsDb(samples, from, length) {
  let sum = 0;
  for (let i = from; i < from + length; i++) sum += (samples[i] / 32768) ** 2;
  return 10 * Math.log10(sum / length);
}

/** The demo catalog without media (the tests write the songs they play), a private PulseAudio
 *  server, the catalog service and the player playing into the server; each stops with `cleanups`. */
export async function startListening({ repo, work, player, cleanups }) {
  const demo = prepareDemo({ repo, work, name: 'sound-demo', songs: 400, media: false });
  const pulse = await startPulse();
  cleanups.push(pulse.stop);
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const app = await startPlayer({ player, service, env: { PULSE_SERVER: pulse.server } });
  cleanups.push(app.stop);
  return { demo, pulse, app, service };
}
