#!/usr/bin/env node
// Lyrics search in the real page of the real player (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/lyrics_page_bench.mjs --player build/run/sonveyplayer [--work build/bench-ui]
// After every song's lyrics are fetched, types realistic queries letter by letter and prints the
// time from each input event to the "in the lyrics" list committed with that query's answer
// (native search on the task runner, the web channel both ways, the page's render).

import { join, resolve } from 'node:path';
import { log, parseArgs, prepareDemo, readRows, startPlayer, startService } from '../ui/e2e/harness.mjs';

const args = parseArgs(process.argv.slice(2));
const repo = resolve(join(import.meta.dirname, '..'));
const work = resolve(args.work ?? join(repo, 'build', 'bench-ui'));
const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
const COUNT = Number(args.queries ?? 40);

const stats = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
};

// Two words of real lines, in a fixed order.
function queriesOf(rows) {
  const lines = rows.filter((r) => typeof r.lyrics === 'string').flatMap((r) => r.lyrics.split(/\r\n|\r|\n/)).map((l) => l.trim().toLowerCase()).filter((l) => l.split(/\s+/).length >= 3);
  const out = [];
  for (let i = 0; out.length < COUNT && i < lines.length; i += 37) out.push(lines[i].split(/\s+/).slice(1, 3).join(' '));
  return out;
}

const demo = prepareDemo({ repo, work });
const queries = queriesOf(readRows(demo));
const service = await startService({ repo, data: demo });
const app = await startPlayer({ player, service });
try {
  const { page } = app;
  const waitFor = (fn, ...a) => page.waitForFunction(fn, { timeout: 60_000, polling: 100 }, ...a);
  await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.replace(/\D/g, '')) > 0);
  await page.click('.nav-item[title="settings"]');
  await page.click('[data-action=download-lyrics]');
  await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('lyrics refreshed for')));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1500)));
  await page.click('.search-field input');
  const times = await page.evaluate(async (queries) => {
    const input = document.querySelector('.search-field input');
    const out = [];
    for (const q of queries) {
      for (let i = 1; i <= q.length; i++) {
        await new Promise((r) => setTimeout(r, 60));
        const typed = q.slice(0, i);
        const t0 = performance.now();
        input.value = typed;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        const done = await new Promise((resolve) => {
          const look = () => {
            const hit = performance.getEntriesByName('lyrics-results-committed').find((m) => m.startTime >= t0 && m.detail === typed);
            const arrived = performance.getEntriesByName('lyrics-answer-arrived').find((m) => m.startTime >= t0 && m.detail === typed);
            if (hit && arrived) resolve([hit.startTime - t0, arrived.startTime - t0]);
            else if (performance.now() - t0 > 2000) resolve(null);
            else setTimeout(look, 1);
          };
          look();
        });
        if (done !== null) out.push(done);
      }
      input.value = '';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return out;
  }, queries);
  // The floor: a bridge call that does nothing, answered over the same channel.
  const floor = await page.evaluate(async () => {
    const out = [];
    for (let i = 0; i < 100; i++) {
      await new Promise((r) => setTimeout(r, 20));
      const t0 = performance.now();
      await new Promise((r) => window.bridge.getSettings(() => r()));
      out.push(performance.now() - t0);
    }
    return out;
  });
  const show = (label, s) => console.log(`${label.padEnd(52)} median ${s.median.toFixed(1)} ms  p95 ${s.p95.toFixed(1)} ms  max ${s.max.toFixed(1)} ms  (n=${s.n})`);
  show('an empty bridge call and its answer (the floor)', stats(floor));
  show('lyrics keystroke -> answer arrived in the page', stats(times.map((t) => t[1])));
  show('lyrics keystroke -> "in the lyrics" committed', stats(times.map((t) => t[0])));
} finally {
  await app.stop();
  await service.stop();
  log('done');
}
