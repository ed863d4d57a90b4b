#!/usr/bin/env node
// The player's memory over a long session, in the real page of the real player (run by hand,
// under a display):
//   tests/with_xvfb.sh node benchmarks/memory_session.mjs --player build/run/sonveyplayer [--work build/bench-memory]
//     [--songs 100] [--pages 200] [--searches 100]
// Plays songs (each for a second, then next), opens song pages and runs searches, and prints the
// anonymous memory of the player's process tree (the sum of "Anonymous:" in smaps_rollup of every
// process) and of the main process alone: at the first minute and after each phase, every figure
// taken after a garbage collection. The goal: flat, at most 50 MB above the first minute.

import { readFileSync } from 'node:fs';
import { log, startSuite, prepareDemo, startPlayer, startService } from '../ui/e2e/harness.mjs';
import { anonymousMb, treePids } from './process_memory.mjs';

const { args, repo, work, player, cleanups, finish, step } = startSuite([
  '--work', 'build/bench-memory', '--limit', '1800000', ...process.argv.slice(2),
]);
const SONGS = Number(args.songs ?? 100);
const PAGES = Number(args.pages ?? 200);
const SEARCHES = Number(args.searches ?? 100);
const WORDS = ['glass', 'moon', 'velvet', 'echo', 'arlo', 'neon', 'zenith', 'halo', 'river', 'demo', 'night', 'blue'];
let app = null;

function processName(pid) {
  try {
    const type = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1];
    return type ?? readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

async function collectGarbage(page) {
  const cdp = await page.target().createCDPSession();
  try {
    for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    // Freed pages and dropped caches take a moment to leave the figures.
    await new Promise((r) => setTimeout(r, 2000));
    return heap.usedSize / 1048576;
  } finally {
    await cdp.detach();
  }
}

async function measure(label) {
  const jsHeap = await collectGarbage(app.page);
  const pids = treePids(app.child.pid);
  const each = pids.map((pid) => ({ pid, name: processName(pid), mb: anonymousMb(pid) }));
  const tree = each.reduce((sum, p) => sum + p.mb, 0);
  const parts = each.filter((p) => p.mb >= 1).map((p) => `${p.name} ${p.mb.toFixed(0)}`).join(', ');
  log(`${label.padEnd(28)} tree ${tree.toFixed(0)} MB, main ${each[0].mb.toFixed(0)} MB, page heap ${jsHeap.toFixed(1)} MB  (${parts})`);
  return { tree, main: each[0].mb, jsHeap };
}

/** Waits for an element without keeping a handle to it: DevTools holds what a handle points at,
 *  and a held element keeps the whole view it was part of alive after the page let go of it. */
async function waitFor(page, selector, options = {}) {
  await (await page.waitForSelector(selector, options))?.dispose();
}

async function waitUntil(page, fn, options, ...args) {
  await (await page.waitForFunction(fn, options, ...args)).dispose();
}

const elapsedSeconds = (page) =>
  page.evaluate(() => {
    const [m, s] = (document.querySelector('[data-role=elapsed]')?.textContent ?? '0:00').split(':').map(Number);
    return m * 60 + s;
  });

async function playSongs(page, count) {
  await page.click('.nav-item[title="all songs"]');
  await waitFor(page, '.song-row:not(.no-audio) .row-play');
  await page.click('.song-row:not(.no-audio) .row-play');
  for (let i = 0; i < count; i++) {
    const title = await page.$eval('.now-title', (e) => e.textContent);
    const deadline = Date.now() + 30_000;
    while ((await elapsedSeconds(page)) < 1) {
      if (Date.now() > deadline) throw new Error(`song ${i + 1} (${title}) did not play`);
      await new Promise((r) => setTimeout(r, 100));
    }
    await page.click('[data-action=next]');
    await waitUntil(page, (t) => document.querySelector('.now-title')?.textContent !== t, { timeout: 30_000 }, title);
  }
  await page.click('[data-action=play]');
}

async function openSongPages(page, count) {
  await page.click('.nav-item[title="all songs"]');
  await waitFor(page, '.song-row');
  const total = await page.$eval('.song-table', (t) => Number(t.getAttribute('aria-rowcount')));
  for (let i = 0; i < count; i++) {
    // Rows spread over the whole list, so that every page is a song not seen before.
    const row = 1 + ((i * 997) % total);
    // Found and clicked in one go: the list recycles its rows as it scrolls.
    await page.evaluate(async (r) => {
      const scroller = document.querySelector('.table-scroll');
      const first = document.querySelector('.song-row');
      scroller.scrollTop = (r - 1) * (first?.getBoundingClientRect().height ?? 56);
      for (;;) {
        await new Promise((done) => requestAnimationFrame(done));
        const box = scroller.getBoundingClientRect();
        const row = [...document.querySelectorAll('.song-row')].find((e) => e.getBoundingClientRect().top > box.top + 60);
        if (row) return row.querySelector('.title').click();
      }
    }, row);
    await waitFor(page, '.song-title');
    await page.click('button[title="back (Alt+Left)"]');
    await waitFor(page, '.song-row');
  }
}

async function runSearches(page, count) {
  for (let i = 0; i < count; i++) {
    const query = `${WORDS[i % WORDS.length]}${i >= WORDS.length ? ` ${WORDS[(i * 7) % WORDS.length].slice(0, 1 + (i % 4))}` : ''}`;
    await page.click('.search-field input', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.type('.search-field input', query);
    await waitUntil(page, (q) => document.querySelector('.search-field input')?.value === q, {}, query);
    await new Promise((r) => setTimeout(r, 150));
  }
  await page.keyboard.press('Escape');
}

await finish('memory-session', async () => {
  const demo = prepareDemo({ repo, work });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const started = Date.now();
  app = await startPlayer({ player, service });
  cleanups.push(app.stop);
  const page = app.page;
  // Puppeteer watches the page's network, and DevTools then keeps up to 100 MB of response bodies
  // in the page's process: memory that a listener's session never holds.
  await page._client().send('Network.enable', { maxTotalBufferSize: 0, maxResourceBufferSize: 0 });
  await waitFor(page, '.song-row, .song-card', { timeout: 60_000 });
  await new Promise((r) => setTimeout(r, Math.max(0, 60_000 - (Date.now() - started))));
  const first = await measure('first minute');
  let t0 = Date.now();
  await step(`play ${SONGS} songs`, () => playSongs(page, SONGS));
  const afterSongs = await measure(`after ${SONGS} songs`);
  log(`  ${((afterSongs.main - first.main) / SONGS).toFixed(2)} MB a song in the main process, ${((afterSongs.tree - first.tree) / SONGS).toFixed(2)} MB in the tree (${((Date.now() - t0) / 1000).toFixed(0)} s)`);
  t0 = Date.now();
  await step(`open ${PAGES} song pages`, () => openSongPages(page, PAGES));
  await measure(`after ${PAGES} song pages`);
  await step(`run ${SEARCHES} searches`, () => runSearches(page, SEARCHES));
  const end = await measure(`after ${SEARCHES} searches`);
  log(`end - first minute: tree ${(end.tree - first.tree).toFixed(0)} MB, main ${(end.main - first.main).toFixed(0)} MB, page heap ${(end.jsHeap - first.jsHeap).toFixed(1)} MB`);
}, () => app);
