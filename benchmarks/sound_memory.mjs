#!/usr/bin/env node
// Memory of the page's audio engine over a join of two long songs (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/sound_memory.mjs --player build/run/sonveyplayer [--work build/bench-sound]
//     [--minutes 4]
// Two songs of one era, tones of the given length in stereo MP3, are joined; the first is placed
// 25 s before its end. Prints the anonymous memory of the player's process tree before playing,
// while the first song plays, around the join and after it, and the silence at the join.

import { log, startSuite } from '../ui/e2e/harness.mjs';
import { audible, encode, longestSilence, RATE, record, startListening } from '../ui/e2e/sound_lab.mjs';
import { treeMb } from './process_memory.mjs';
import { join } from 'node:path';

const { args, repo, work, player, cleanups, finish, step } = startSuite(['--work', 'build/bench-sound', '--limit', '900000', ...process.argv.slice(2)]);
const MINUTES = Number(args.minutes ?? 4);
let app = null;

async function main() {
  const started = await startListening({ repo, work, player, cleanups });
  const { demo, pulse } = started;
  app = started.app;
  const { page } = app;
  const waitFor = (fn, ...a) => page.waitForFunction(fn, { timeout: 60_000, polling: 200 }, ...a);
  await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.trim()) > 0);
  const songs = await page.evaluate(() => new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'zk://app/__data/catalog.json');
    xhr.onload = () => resolve(JSON.parse(xhr.responseText).songs.map((s) => ({ id: s.id, title: s.title, era: s.era, path: s.path })));
    xhr.send();
  }));
  const byEra = new Map();
  for (const s of songs) if (s.era) byEra.set(s.era, [...(byEra.get(s.era) ?? []), s]);
  const mp3 = (s) => typeof s?.path === 'string' && /^[^:?#%]+\.mp3$/i.test(s.path);
  let pair = null;
  for (const [era, list] of byEra) {
    const at = list.findIndex((s, i) => i < 12 && mp3(s) && mp3(list[i + 1]));
    if (at >= 0) {
      pair = { era, a: list[at], b: list[at + 1] };
      break;
    }
  }
  if (!pair) throw new Error('no era with two MP3 songs in a row');
  const seconds = MINUTES * 60;
  for (const [song, hz] of [[pair.a, 330], [pair.b, 440]])
    encode(join(demo, 'media', 'songs', song.path.replace(/^\/+/, '')), `sine=frequency=${hz}:duration=${seconds}:sample_rate=${RATE}`, 'volume=0dB');
  const root = app.child.pid;
  const figures = {};
  const sample = (name) => {
    const mb = treeMb(root);
    figures[name] = Math.max(figures[name] ?? 0, mb);
    return mb;
  };

  await step(`${MINUTES}-minute songs joined`, async () => {
    await new Promise((r) => setTimeout(r, 3000));
    sample('before playing');
    await page.click('.nav-item[title="eras"]');
    await page.click(`.era-card[title="${pair.era}"]`);
    for (let top = 0; !(await page.$(`.song-row[data-id="${pair.a.id}"]`)) && top < 20_000; top += 300) {
      await page.$eval('.table-scroll', (el, t) => (el.scrollTop = t), top);
      await new Promise((r) => setTimeout(r, 50));
    }
    await page.click(`.song-row[data-id="${pair.a.id}"] .row-play`);
    for (let i = 0; i < 15; i++) {
      await new Promise((r) => setTimeout(r, 1000));
      sample('first song playing');
    }
    const recorder = record(pulse, work);
    // Placed 25 s before its end with the seek bar.
    const box = await (await page.$('.seek-track')).boundingBox();
    await page.mouse.click(box.x + box.width * ((seconds - 25) / seconds), box.y + box.height / 2);
    const started = Date.now();
    while (Date.now() - started < 40_000) {
      await new Promise((r) => setTimeout(r, 1000));
      sample(Date.now() - started < 32_000 ? 'around the join' : 'second song playing');
    }
    const samples = await recorder.stop();
    const title = await page.$eval('.now-title', (e) => e.textContent.trim());
    if (title !== pair.b.title) throw new Error(`did not join: now ${title}`);
    const { first, last } = audible(samples);
    const gap = longestSilence(samples, first, last);
    log(`    longest silence between the first and the last sound: ${gap.samples} samples`);
  });
  for (const [name, mb] of Object.entries(figures)) log(`    ${name}: ${mb.toFixed(0)} MB (tree, anonymous, peak)`);
}

await finish('sound-memory', main, () => app);
