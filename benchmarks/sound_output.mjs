#!/usr/bin/env node
// What playing on a chosen output costs (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/sound_output.mjs --player build/run/sonveyplayer [--work build/bench-output]
//     [--seconds 15] [--rounds 3]
// The same tone song plays on the default output (the context's own) and on the second null sink
// (the graph's sound as a stream into an element that chose that sink). For each, prints the CPU
// of the player's process tree while playing, PulseAudio's latency of the player's streams, and
// the times from the click on a song to its first sound and from a pause to silence on the
// recorded output (the recorder's own start-up is in both alike, so the difference is what the
// route adds).

import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { log, startSuite } from '../ui/e2e/harness.mjs';
import { audible, encode, RATE, record, startListening } from '../ui/e2e/sound_lab.mjs';
import { treePids } from './process_memory.mjs';

const { args, repo, work, player, cleanups, finish, step } = startSuite(['--work', 'build/bench-output', '--limit', '900000', ...process.argv.slice(2)]);
const SECONDS = Number(args.seconds ?? 15);
const ROUNDS = Number(args.rounds ?? 3);
let app = null;

function treeTicks(root) {
  let ticks = 0;
  for (const pid of treePids(root)) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      /* gone */
    }
  }
  return ticks;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const started = await startListening({ repo, work, player, cleanups });
  const { demo, pulse } = started;
  app = started.app;
  const { page } = app;
  const waitFor = (fn, ...a) => page.waitForFunction(fn, { timeout: 60_000, polling: 100 }, ...a);
  await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.trim()) > 0);
  const song = await page.evaluate(() => new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'zk://app/__data/catalog.json');
    xhr.onload = () => resolve(JSON.parse(xhr.responseText).songs.find((s) => typeof s.path === 'string' && /^[^:?#%]+\.mp3$/i.test(s.path)));
    xhr.send();
  }));
  encode(join(demo, 'media', 'songs', song.path.replace(/^\/+/, '')), `sine=frequency=440:duration=${SECONDS + 20}:sample_rate=${RATE}`, 'volume=0dB');
  const openRow = async () => {
    await page.click('.nav-item[title="all songs"]');
    for (let top = 0; !(await page.$(`.song-row[data-id="${song.id}"]`)) && top < 200_000; top += 300) {
      await page.$eval('.table-scroll', (el, t) => (el.scrollTop = t), top);
      await new Promise((r) => setTimeout(r, 30));
    }
  };
  const pause = async () => {
    if ((await page.$eval('.play-button', (e) => e.getAttribute('aria-label'))) === 'pause') await page.click('.play-button');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
  };
  const choose = async (name) => {
    await page.click('.nav-item[title="settings"]');
    if (await page.$('[data-action=choose-output]')) await page.click('[data-action=choose-output]');
    await waitFor((n) => [...document.querySelectorAll('[data-output]')].some((e) => e.textContent.trim() === n), name);
    await page.$$eval('[data-output]', (list, n) => list.find((e) => e.textContent.trim() === n).click(), name);
    await waitFor((n) => [...document.querySelectorAll('[data-output]')].find((e) => e.textContent.trim() === n)?.getAttribute('aria-pressed') === 'true', name);
  };

  const measurePath = async (label, sink) => {
    const delays = [];
    const stops = [];
    // The first recording of a monitor starts late (about 0.7 s here): it is made and dropped.
    const warmUp = record(pulse, work, sink);
    await new Promise((r) => setTimeout(r, 1000));
    await warmUp.stop();
    for (let i = 0; i < ROUNDS; i++) {
      await openRow();
      const recorder = record(pulse, work, sink);
      const recordedAt = Date.now();
      await new Promise((r) => setTimeout(r, 1000));
      const clickedAt = Date.now();
      await page.click(`.song-row[data-id="${song.id}"] .row-play`);
      await new Promise((r) => setTimeout(r, 3000));
      const pausedAt = Date.now();
      await page.click('.play-button');
      await new Promise((r) => setTimeout(r, 2000));
      const samples = await recorder.stop();
      const { first, last } = audible(samples);
      delays.push(first < 0 ? NaN : (first / RATE) * 1000 - (clickedAt - recordedAt));
      stops.push(last < 0 ? NaN : (last / RATE) * 1000 - (pausedAt - recordedAt));
      await pause();
    }
    await page.click('.play-button');
    await new Promise((r) => setTimeout(r, 2000));
    const streams = spawnSync('pactl', ['list', 'sink-inputs'], { env: pulse.env, encoding: 'utf8' }).stdout;
    const latencies = [...streams.matchAll(/Buffer Latency: (\d+) usec\s+Sink Latency: (\d+) usec/g)].map((m) => `${(Number(m[1]) / 1000).toFixed(1)}+${(Number(m[2]) / 1000).toFixed(1)} ms`);
    const before = treeTicks(app.child.pid);
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    const cpu = ((treeTicks(app.child.pid) - before) / 100 / SECONDS) * 100;
    await pause();
    log(`    ${label}: click to first sound ${delays.map((d) => d.toFixed(0)).join(', ')} ms (median ${median(delays).toFixed(0)}); pause to silence ${stops.map((d) => d.toFixed(0)).join(', ')} ms (median ${median(stops).toFixed(0)}); CPU ${cpu.toFixed(1)} % of a core over ${SECONDS} s; streams (buffer+sink) ${latencies.join(', ')}`);
  };

  await step('the default output, then the second one', async () => {
    await choose('system default');
    await measurePath('default output', 'rec');
    await choose('second');
    await measurePath('second output', 'second');
  });
}

await finish('sound-output', main, () => app);
