#!/usr/bin/env node
// CPU of the whole player while a song plays, beside a bare page playing the same file in an
// <audio> element in the same engine (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/play_cpu.mjs --player build/run/sonveyplayer [--ui <folder>] [--seconds 20]
// For each case: CPU of the process tree in % of one core over the window, and layouts and style
// recalculations a second from the DevTools protocol's counters; then layouts, paints and drawn
// frames a second from a short trace (`--why` logs what invalidated each of them). The bare page
// is measured twice: quiet, and showing its time once a second. The bare page
// (benchmarks/bare-page) is served the same way, as the `ui` folder of a copy of the player. `--ui` runs the player with another page build (a before/after).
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
const TRACE_SECONDS = Number(args['trace-seconds'] ?? 5);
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

/** Ticks the native side's worker pool spent so far (its threads keep Qt's name for them). */
function poolTicks(pid) {
  let ticks = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      if (!text.includes('(Thread (pooled))')) continue;
      const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the thread ended
    }
  }
  return ticks;
}

// A first run downloads the lyrics quietly this long after the page is up (the bridge's delay
// with some slack), on the worker pool: start-up work, not what playing costs, so it is waited out.
const QUIET_SYNC_AFTER_MS = 25_000;

async function quietNative(app, startedAt) {
  const until = Date.now() + 180_000;
  await new Promise((r) => setTimeout(r, Math.max(0, startedAt + QUIET_SYNC_AFTER_MS - Date.now())));
  for (let last = poolTicks(app.child.pid); Date.now() < until; ) {
    await new Promise((r) => setTimeout(r, 2000));
    const now = poolTicks(app.child.pid);
    if (now === last) return;
    last = now;
  }
  log('the worker pool never went quiet; measuring anyway');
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
  const byName = new Map();
  for (const [pid, t] of after) {
    const spent = t - (before.get(pid) ?? 0);
    ticks += spent;
    let name = 'gone';
    try {
      name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      // ended within the window
    }
    byName.set(name, (byName.get(name) ?? 0) + spent);
  }
  if (args.why) for (const [name, t] of byName) log(`  ${name}: ${((t / TICKS / seconds) * 100).toFixed(1)} % of a core`);
  return {
    cpu: (ticks / TICKS / seconds) * 100,
    layouts: (c1.layouts - c0.layouts) / seconds,
    styles: (c1.styles - c0.styles) / seconds,
    traced: await traced(app.page),
  };
}

/** What the page drew a second in a short DevTools trace: layouts, paints and frames the
 *  compositor drew (null when tracing fails). With `--why` it also logs, per second, what
 *  invalidated style, layout or paint, by node, to find what still draws. */
async function traced(page) {
  try {
    const categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame'];
    if (args.why) categories.push('disabled-by-default-devtools.timeline.invalidationTracking');
    await page.tracing.start({ categories });
    await new Promise((r) => setTimeout(r, TRACE_SECONDS * 1000));
    const trace = JSON.parse(String(await page.tracing.stop()));
    const events = Array.isArray(trace) ? trace : trace.traceEvents;
    const count = (name) => events.filter((e) => e.name === name && (e.ph === 'X' || e.ph === 'B' || e.ph === 'I' || e.ph === 'i')).length / TRACE_SECONDS;
    if (args.why) explain(events);
    return { layouts: count('Layout'), paints: count('Paint'), frames: count('DrawFrame') };
  } catch (e) {
    log(`trace failed: ${e.message}`);
    return null;
  }
}

/** Logs each invalidation of the trace: when, what kind, which node and why. */
function explain(events) {
  const t0 = Math.min(...events.filter((e) => e.ts > 0).map((e) => e.ts));
  for (const e of events) {
    if (!/InvalidationTracking|^Paint$|^DrawFrame$/.test(e.name)) continue;
    const d = e.args?.data ?? {};
    const what = d.nodeName ?? '';
    const why = d.reason ?? d.changedAttribute ?? d.changedId ?? d.changedClass ?? d.changedPseudo ?? (d.clip ? `clip ${d.clip.join(',')}` : '');
    console.log(`${((e.ts - t0) / 1e6).toFixed(3).padStart(7)} ${e.name.padEnd(36)} ${String(what).padEnd(40)} ${why}`);
  }
}

function report(label, m) {
  const t = m.traced;
  const figure = (x) => (t === null ? 'n/a' : x.toFixed(1));
  console.log(
    `${label.padEnd(40)} cpu ${m.cpu.toFixed(1).padStart(6)} % of a core   layouts/s ${m.layouts.toFixed(1).padStart(5)}` +
      `   style recalcs/s ${m.styles.toFixed(1).padStart(5)}   in a ${TRACE_SECONDS} s trace, a second: layouts ${figure(t?.layouts)}` +
      `, paints ${figure(t?.paints)}, frames ${figure(t?.frames)}`,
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
  const startedAt = Date.now();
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
    await quietNative(app, startedAt);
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
