#!/usr/bin/env node
// Front-end figures measured in the real page of the real player (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/ui_bench.mjs --player build/run/sonveyplayer [--work build/bench-ui]
// Prints: the time from the catalog's arrival to the shown list (4,000 songs), the time from a
// search keystroke to the updated list (4,000 and 40,000 songs; plain queries and queries with
// typing errors), the list's DOM size, and the
// frame rate while scrolling the whole 4,000-song list.

import { join, resolve } from 'node:path';
import { log, parseArgs, prepareDemo, startPlayer, startService } from '../ui/e2e/harness.mjs';

const args = parseArgs(process.argv.slice(2));
const repo = resolve(join(import.meta.dirname, '..'));
const work = resolve(args.work ?? join(repo, 'build', 'bench-ui'));
const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
const RELOADS = Number(args.reloads ?? 5);
const QUERIES = ['glass', 'moon river', 'velvet', 'echos', 'arlo finch', 'neon orchard demo', 'zenith', 'halo'];
// Typing errors: every keystroke of these also looks for the words they are near.
const TYPO_QUERIES = ['velvt harbr', 'mooon rivr', 'arlo fnich', 'satelite gardn'];
const SCROLL_STEP = Number(args.step ?? 200);

const stats = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
};
const fmt = (x) => `${x.toFixed(1)} ms`;
const line = (label, s) => console.log(`${label.padEnd(52)} median ${fmt(s.median)}  p95 ${fmt(s.p95)}  max ${fmt(s.max)}  (n=${s.n})`);

function shownFigures(output) {
  return [...output.join('').matchAll(/catalog shown: (\d+) songs, ([\d.]+) ms after the data arrived \(parse ([\d.]+) ms\)/g)].map((m) => ({
    songs: Number(m[1]), shown: Number(m[2]), parse: Number(m[3]),
  }));
}

async function waitShown(app, count) {
  const deadline = Date.now() + 120_000;
  while (shownFigures(app.output).length < count) {
    if (Date.now() > deadline) throw new Error('the catalog was not shown');
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * Search timing, two ways. "key event": each letter is pressed for real; the time runs from the
 * key event's own time stamp to the committed list. "in the page": each letter goes in as an
 * input event inside one task; the time runs to the list committed and laid out (style and
 * layout forced), which leaves out waits that belong to the machine, not to the page.
 */
async function measureSearch(page, queries) {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1500)));
  const keyed = [];
  for (const query of queries) {
    await page.click('.search-field input', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.evaluate(() => {
      window.__benchKey = 0;
      document.querySelector('.search-field input').onkeydown = (e) => (window.__benchKey = e.timeStamp);
    });
    for (const ch of query) {
      await page.keyboard.press(ch === ' ' ? 'Space' : ch);
      keyed.push(
        await page.evaluate(
          () =>
            new Promise((resolve) => {
              const look = () => {
                const marks = performance.getEntriesByName('song-table-committed');
                const last = marks[marks.length - 1];
                if (last && last.startTime >= window.__benchKey) resolve(last.startTime - window.__benchKey);
                else setTimeout(look, 5);
              };
              look();
            }),
        ),
      );
    }
  }
  await page.keyboard.press('Escape');
  const inPage = await page.evaluate(async (queries) => {
    const input = document.querySelector('.search-field input');
    const out = [];
    for (const q of queries) {
      for (let i = 1; i <= q.length; i++) {
        await new Promise((r) => setTimeout(r, 40));
        const t0 = performance.now();
        input.value = q.slice(0, i);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        // The list may commit in this task or, while the keystroke waits for the lyrics' answer,
        // in a later one: microtasks first, then tasks, so neither way is missed.
        const committed = () => {
          const marks = performance.getEntriesByName('song-table-committed');
          return marks.length > 0 && marks[marks.length - 1].startTime >= t0;
        };
        for (let k = 0; k < 1000 && !committed(); k++) await Promise.resolve();
        const channel = new MessageChannel();
        while (!committed() && performance.now() - t0 < 2000) {
          await new Promise((r) => {
            channel.port1.onmessage = r;
            channel.port2.postMessage(0);
          });
        }
        void document.querySelector('.song-table').offsetHeight;
        out.push(performance.now() - t0);
      }
      input.value = '';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return out;
  }, queries);
  return { keyed: stats(keyed), inPage: stats(inPage) };
}

async function domSize(page) {
  await page.click('.nav-item[title="all songs"]');
  await page.waitForSelector('.song-row');
  return page.evaluate(() => ({
    rows: document.querySelectorAll('.song-row').length,
    elements: document.querySelector('.song-table').querySelectorAll('*').length,
    songs: Number(document.querySelector('.song-table').getAttribute('aria-rowcount')),
  }));
}

async function measureScroll(page, step) {
  return page.evaluate(
    (stepPx) =>
      new Promise((resolve) => {
        const el = document.querySelector('.table-scroll');
        el.scrollTop = 0;
        const stamps = [];
        const frame = (t) => {
          stamps.push(t);
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
            const gaps = stamps.slice(1).map((s, i) => s - stamps[i]);
            const seconds = (stamps[stamps.length - 1] - stamps[0]) / 1000;
            resolve({ frames: stamps.length, seconds, gaps, height: el.scrollHeight });
            return;
          }
          el.scrollTop += stepPx;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    step,
  );
}

/** The same scroll over a bare page: a plain scroller of text rows of the list's size, nothing
 *  else. What this engine manages on this machine at all, measured side by side. */
async function measureBareScroll(page, step) {
  await page.evaluate(() => {
    const box = document.querySelector('.table-scroll').getBoundingClientRect();
    const rows = Array.from({ length: 4000 }, (_, i) => `<div style="height:56px">${i + 1} · a song title · an author · an era · 3:45</div>`).join('');
    document.documentElement.innerHTML = `<body style="margin:0;background:#101018;color:#ddd;font:14px sans-serif"><div class="table-scroll" style="position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow-y:auto">${rows}</div></body>`;
  });
  await new Promise((r) => setTimeout(r, 500));
  return measureScroll(page, step);
}

function scrollLine(label, s) {
  const slow = s.gaps.filter((g) => g > 25).length;
  console.log(
    `${label.padEnd(52)} ${(s.frames / s.seconds).toFixed(1)} fps over ${s.seconds.toFixed(1)} s, ` +
      `${slow} of ${s.gaps.length} frames over 25 ms, longest ${Math.max(...s.gaps).toFixed(1)} ms`,
  );
}

async function run(songs, { search, scroll, reloads }) {
  const demo = prepareDemo({ repo, work, songs, media: false, name: `catalog-${songs}` });
  const service = await startService({ repo, data: demo });
  const app = await startPlayer({ player, service });
  try {
    await waitShown(app, 1);
    for (let i = 0; i < reloads; i++) {
      await app.page.reload();
      await waitShown(app, i + 2);
    }
    const figures = shownFigures(app.output);
    const cached = figures.slice(1);
    console.log(`\n${songs} songs (${figures[0].songs} after the ban test)`);
    if (cached.length) {
      line('catalog arrival -> list shown (reloads)', stats(cached.map((f) => f.shown)));
      line('  of which JSON.parse', stats(cached.map((f) => f.parse)));
    }
    line('catalog arrival -> list shown (first start)', stats([figures[0].shown]));
    if (search) {
      const s = await measureSearch(app.page, QUERIES);
      line('search keystroke -> list committed (key event)', s.keyed);
      line('search keystroke -> list laid out (in the page)', s.inPage);
      const t = await measureSearch(app.page, TYPO_QUERIES);
      line('  queries with typing errors (key event)', t.keyed);
      line('  queries with typing errors (in the page)', t.inPage);
    }
    const dom = await domSize(app.page);
    console.log(`${'list DOM'.padEnd(52)} ${dom.rows} rows, ${dom.elements} elements for ${dom.songs} songs`);
    if (scroll) {
      scrollLine(`scroll the whole list (${SCROLL_STEP} px a frame)`, await measureScroll(app.page, SCROLL_STEP));
      scrollLine('  the same over a bare page (this engine, here)', await measureBareScroll(app.page, SCROLL_STEP));
    }
  } finally {
    await app.stop();
    await service.stop();
  }
}

log(`player ${player}`);
await run(4000, { search: true, scroll: true, reloads: RELOADS });
await run(40000, { search: true, scroll: false, reloads: 1 });
process.exit(0);
