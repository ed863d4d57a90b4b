#!/usr/bin/env node
// Where the page's first frames go, from a DevTools trace of a reload with the catalog cached (run
// by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/first_layout.mjs --player build/run/sonveyplayer [--ui <folder>] [--reloads 5]
// Prints each layout up to the list being shown (its time, the objects it laid out, and the script
// that forced it, if any), the style recalculations, and when the fonts arrived.

import { join, resolve } from 'node:path';
import { log, parseArgs, prepareDemo, startPlayer, startService } from '../ui/e2e/harness.mjs';
import { playerWithPage } from './player_copy.mjs';

const args = parseArgs(process.argv.slice(2));
const repo = resolve(join(import.meta.dirname, '..'));
const work = resolve(args.work ?? join(repo, 'build', 'bench-ui'));
const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
const RELOADS = Number(args.reloads ?? 5);
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.stack', 'blink', 'fonts', 'blink.user_timing', 'loading'];

const shownCount = (app) => (app.output.join('').match(/catalog shown: /g) ?? []).length;

async function traceReload(app) {
  const before = shownCount(app);
  await app.page.tracing.start({ categories: CATEGORIES });
  await app.page.reload();
  const deadline = Date.now() + 60_000;
  while (shownCount(app) === before) {
    if (Date.now() > deadline) throw new Error('the catalog was not shown');
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 300));
  const trace = JSON.parse(String(await app.page.tracing.stop()));
  return Array.isArray(trace) ? trace : trace.traceEvents;
}

function summarise(events) {
  const main = events.filter((e) => e.name === 'Layout' && e.ph === 'X' || e.name === 'Layout' && e.ph === 'B');
  const start = Math.min(...events.filter((e) => e.name === 'navigationStart' || e.name === 'TracingStartedInBrowser').map((e) => e.ts));
  const ms = (ts) => ((ts - start) / 1000).toFixed(1);
  const ends = new Map(events.filter((e) => e.name === 'Layout' && e.ph === 'E').map((e) => [`${e.pid}:${e.tid}:${e.ts}`, e]));
  const layouts = main.map((e) => {
    let dur = e.dur;
    let end = null;
    if (dur === undefined) {
      end = events.find((x) => x.name === 'Layout' && x.ph === 'E' && x.pid === e.pid && x.tid === e.tid && x.ts >= e.ts);
      dur = end ? end.ts - e.ts : 0;
    }
    const data = e.args?.beginData ?? {};
    const forced = data.stackTrace?.[0];
    return {
      at: ms(e.ts),
      ms: (dur / 1000).toFixed(1),
      objects: `${data.dirtyObjects ?? '?'} of ${data.totalObjects ?? '?'}`,
      forced: forced ? `${forced.functionName || '(anonymous)'} ${String(forced.url).split('/').pop()}:${forced.lineNumber}` : '',
      partial: data.partialLayout,
    };
  });
  void ends;
  const styles = events.filter((e) => (e.name === 'UpdateLayoutTree' || e.name === 'RecalculateStyles') && e.ph === 'X')
    .map((e) => ({ at: ms(e.ts), ms: (e.dur / 1000).toFixed(1), elements: e.args?.elementCount ?? '?' }));
  const fonts = events.filter((e) => e.name === 'ResourceFinish' || e.name === 'ResourceSendRequest')
    .filter((e) => /\.(ttf|woff2?)/.test(JSON.stringify(e.args ?? {})))
    .map((e) => `${e.name} ${ms(e.ts)} ms`);
  // What runs inside the first full layout, by name: font loading and shaping show up here.
  const first = main.find((e) => (e.args?.beginData?.totalObjects ?? 0) > 100);
  const inside = {};
  if (first) {
    const end = first.ts + (first.dur ?? 0);
    for (const e of events) {
      if (e === first || e.pid !== first.pid || e.tid !== first.tid || e.ph !== 'X' || e.ts < first.ts || e.ts > end) continue;
      inside[e.name] = (inside[e.name] ?? 0) + (e.dur ?? 0) / 1000;
    }
  }
  return { layouts, styles, fonts, inside };
}

const demo = prepareDemo({ repo, work, songs: 4000, media: false, name: 'catalog-4000' });
const service = await startService({ repo, data: demo });
const copy = args.ui ? playerWithPage(player, resolve(args.ui)) : null;
const app = await startPlayer({ player: copy?.exe ?? player, service });
try {
  while (shownCount(app) === 0) await new Promise((r) => setTimeout(r, 200));
  for (let i = 0; i < RELOADS; i++) {
    const { layouts, styles, fonts, inside } = summarise(await traceReload(app));
    console.log(`\nreload ${i + 1}: ${layouts.length} layouts, ${styles.length} style recalculations; fonts: ${fonts.join(', ') || 'none seen'}`);
    for (const l of layouts) console.log(`  layout at ${l.at} ms: ${l.ms} ms, ${l.objects} objects${l.forced ? `, forced by ${l.forced}` : ''}`);
    for (const s of styles.filter((x) => Number(x.ms) >= 2)) console.log(`  style at ${s.at} ms: ${s.ms} ms, ${s.elements} elements`);
    const parts = Object.entries(inside).sort((a, b) => b[1] - a[1]).slice(0, 8);
    if (parts.length) console.log(`  inside the first full layout: ${parts.map(([n, t]) => `${n} ${t.toFixed(1)} ms`).join(', ')}`);
  }
  log('done');
} finally {
  await app.stop();
  await service.stop();
  copy?.remove();
}
process.exit(0);
