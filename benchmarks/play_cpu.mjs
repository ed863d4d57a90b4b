#!/usr/bin/env node
// CPU of the whole player while a song plays, beside a bare page playing the same file in an
// <audio> element in the same engine (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/play_cpu.mjs --player build/run/sonveyplayer [--ui <folder>] [--seconds 20]
// For each case: CPU of the process tree in % of one core over the window, and layouts and style
// recalculations a second from the DevTools protocol's counters; then layouts a second from a
// short trace. The bare page is measured twice: quiet, and showing its time once a second. The bare page (benchmarks/bare-page) is served the same way, as the `ui`
// folder of a copy of the player. `--ui` runs the player with another page build (a before/after).
// `--shots <folder>` keeps a picture of the player bar while playing with the lyrics open.

import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { log, parseArgs, prepareDemo, readRows, startPlayer, startService } from '../ui/e2e/harness.mjs';
import { playerWithPage } from './player_copy.mjs';

const args = parseArgs(process.argv.slice(2));
const repo = resolve(join(import.meta.dirname, '..'));
const work = resolve(args.work ?? join(repo, 'build', 'bench-play'));
const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
const SECONDS = Number(args.seconds ?? 20);
const TRACE_SECONDS = 5;
const TICKS = 100; // USER_HZ on Linux

/** User and system ticks of a process and all its descendants, by pid. */
function treeTicks(root) {
  const stats = new Map();
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let text;
    try {
      text = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(entry), Number(fields[1]));
    stats.set(Number(entry), Number(fields[11]) + Number(fields[12]));
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  const out = new Map();
  for (const [pid, ticks] of stats) if (inTree(pid)) out.set(pid, ticks);
  return out;
}

async function counters(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { layouts: get('LayoutCount'), styles: get('RecalcStyleCount') };
}

/** CPU and layouts over the window, the page doing whatever it does while the song plays. */
async function measure(app, cdp) {
  const t0 = Date.now();
  const before = treeTicks(app.child.pid);
  const c0 = await counters(cdp);
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const c1 = await counters(cdp);
  const after = treeTicks(app.child.pid);
  const seconds = (Date.now() - t0) / 1000;
  let ticks = 0;
  for (const [pid, t] of after) ticks += t - (before.get(pid) ?? 0);
  return {
    cpu: (ticks / TICKS / seconds) * 100,
    layouts: (c1.layouts - c0.layouts) / seconds,
    styles: (c1.styles - c0.styles) / seconds,
    traced: await tracedLayouts(app.page),
  };
}

/** Layout events a second in a short DevTools trace of the page (null when tracing fails). */
async function tracedLayouts(page) {
  try {
    await page.tracing.start({ categories: ['devtools.timeline'] });
    await new Promise((r) => setTimeout(r, TRACE_SECONDS * 1000));
    const trace = JSON.parse(String(await page.tracing.stop()));
    const events = Array.isArray(trace) ? trace : trace.traceEvents;
    return events.filter((e) => e.name === 'Layout' && (e.ph === 'X' || e.ph === 'B')).length / TRACE_SECONDS;
  } catch (e) {
    log(`trace failed: ${e.message}`);
    return null;
  }
}

function report(label, m) {
  const traced = m.traced === null ? 'n/a' : m.traced.toFixed(1);
  console.log(
    `${label.padEnd(40)} cpu ${m.cpu.toFixed(1).padStart(6)} % of a core   layouts/s ${m.layouts.toFixed(1).padStart(5)}` +
      `   style recalcs/s ${m.styles.toFixed(1).padStart(5)}   layouts/s in a ${TRACE_SECONDS} s trace ${traced}`,
  );
}

/** A word-timed mp3 song of the demo catalog that the media host has. */
function pickSong(rows) {
  const fits = rows.filter((r) => {
    const words = r.source_metadata?.lyricsWordTiming?.words;
    return typeof r.title === 'string' && /^[A-Za-z][A-Za-z ]+$/.test(r.title.trim()) && Array.isArray(words) && words.length >= 20 &&
      words[0].start < 15 && typeof r.song_path === 'string' && /\.mp3$/.test(r.song_path.trim()) &&
      // The demo leaves some songs without a file on the host, as the end-to-end suite knows.
      r.id % 97 !== 13 && !/qorvel/i.test(JSON.stringify(r));
  });
  const titles = new Map();
  for (const r of rows) if (typeof r.title === 'string') titles.set(r.title.trim().toLowerCase(), (titles.get(r.title.trim().toLowerCase()) ?? 0) + 1);
  const r = fits.sort((a, b) => a.id - b.id).find((x) => titles.get(x.title.trim().toLowerCase()) === 1);
  if (!r) throw new Error('no word-timed mp3 song in the demo catalog');
  return { title: r.title.trim(), path: r.song_path.trim().replace(/^\/+/, '') };
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, { timeout: 60_000, polling: 200 }, arg);

async function playInApp(service, song, exe, shots) {
  const app = await startPlayer({ player: exe, service });
  try {
    const page = app.page;
    await waitFor(page, () => document.querySelector('.search-field input'));
    await page.click('.search-field input');
    await page.keyboard.type(song.title, { delay: 10 });
    await waitFor(page, (t) => document.querySelector('.song-row[aria-rowindex="1"] .title')?.textContent === t, song.title);
    await page.click('.song-row[aria-rowindex="1"] .title');
    await page.waitForSelector('.song-actions .pill.primary');
    await page.click('.song-actions .pill.primary');
    await waitFor(page, () => {
      const [m, sec] = (document.querySelector('[data-role=elapsed]')?.textContent ?? '0:00').split(':').map(Number);
      return m * 60 + sec >= 2;
    }).catch(async (e) => {
      await page.screenshot({ path: join(work, 'not-playing.png') });
      throw new Error(`the song did not play (${join(work, 'not-playing.png')}): ${e.message}\n${app.output.join('').slice(-2000)}`);
    });
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const lyricsOpen = () => page.evaluate(() => !!document.querySelector('.lyrics-panel'));
    if (await lyricsOpen()) await page.click('[data-action=lyrics]');
    await waitFor(page, () => !document.querySelector('.lyrics-panel'));
    const closed = await measure(app, cdp);
    await page.click('[data-action=lyrics]');
    await waitFor(page, () => document.querySelector('.lyrics-panel .lyric-line.active'));
    const open = await measure(app, cdp);
    if (shots) {
      mkdirSync(shots, { recursive: true });
      const bar = await page.$('.player-bar');
      await bar.screenshot({ path: join(shots, 'player-bar.png') });
      await page.screenshot({ path: join(shots, 'window.png') });
      log(`screenshots in ${shots}`);
    }
    return { closed, open };
  } finally {
    await app.stop();
  }
}

async function playInBarePage(service, song) {
  const copy = playerWithPage(player, join(import.meta.dirname, 'bare-page'));
  const app = await startPlayer({ player: copy.exe, service }).catch((e) => {
    copy.remove();
    throw e;
  });
  try {
    const url = `${service.media.replace(/\/+$/, '')}/songs/${song.path}`;
    await app.page.evaluate((src) => {
      const audio = document.getElementById('audio');
      audio.src = src;
      return audio.play();
    }, url);
    await waitFor(app.page, () => document.getElementById('audio').currentTime > 2);
    const cdp = await app.page.createCDPSession();
    await cdp.send('Performance.enable');
    const quiet = await measure(app, cdp);
    // The least a playing page shows: its time, changing once a second. What one frame a second
    // costs in this engine, here, whatever the page.
    await app.page.evaluate(() => {
      const time = document.body.appendChild(document.createElement('div'));
      const audio = document.getElementById('audio');
      setInterval(() => (time.textContent = String(Math.floor(audio.currentTime))), 250);
    });
    const ticking = await measure(app, cdp);
    return { quiet, ticking };
  } finally {
    await app.stop();
    copy.remove();
  }
}

const demo = prepareDemo({ repo, work });
const song = pickSong(readRows(demo));
const service = await startService({ repo, data: demo });
let exe = player;
let copy = null;
try {
  if (args.ui) {
    copy = playerWithPage(player, resolve(args.ui));
    exe = copy.exe;
  }
  log(`player ${player}${args.ui ? ` with the page in ${resolve(args.ui)}` : ''}; playing “${song.title}” for ${SECONDS} s a case`);
  const app = await playInApp(service, song, exe, args.shots ? resolve(args.shots) : null);
  const bare = await playInBarePage(service, song);
  console.log('');
  report('player, lyrics panel closed', app.closed);
  report('player, lyrics panel open', app.open);
  report('bare page, <audio> only', bare.quiet);
  report('bare page, <audio> and its time', bare.ticking);
  console.log(`player / bare page: ${(app.closed.cpu / bare.quiet.cpu).toFixed(2)}x closed, ${(app.open.cpu / bare.quiet.cpu).toFixed(2)}x open`);
} finally {
  copy?.remove();
  await service.stop();
}
process.exit(0);
