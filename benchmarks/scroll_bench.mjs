#!/usr/bin/env node
// The song list's scrolling against a bare virtualised list of the same rows, in the same engine
// and the same run (run by hand, under a display):
//   tests/with_xvfb.sh node benchmarks/scroll_bench.mjs --player build/run/sonveyplayer [--work build/bench-ui]
//     [--frames 600] [--traced 120] [--step 200] [--shots build] [--label before]
// For 4,000 and 40,000 songs it scrolls the player's "all songs" list, then the bare list
// (benchmarks/bare_list.html, loaded into the player's own page from its ui folder), and prints the frame rate of an
// untraced scroll and, from a traced one, per frame: the elements restyled, the layout objects
// (dirty of total), where layout started, and the script time.

import { copyFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { log, parseArgs, prepareDemo, settled, startPlayer, startService } from '../ui/e2e/harness.mjs';

const args = parseArgs(process.argv.slice(2));
const repo = resolve(join(import.meta.dirname, '..'));
const work = resolve(args.work ?? join(repo, 'build', 'bench-ui'));
const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
const FRAMES = Number(args.frames ?? 600);
const TRACED = Number(args.traced ?? 120);
const STEP = Number(args.step ?? 200);
const SHOTS = args.shots ? resolve(args.shots) : null;
const LABEL = args.label ?? 'now';
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline'];
const SCRIPT_EVENTS = new Set(['FireAnimationFrame', 'EventDispatch', 'TimerFire', 'FunctionCall', 'RunMicrotasks', 'V8.Execute']);

/** The player loads only its own files: the bare page goes beside them for the run, so it shares
 *  the engine, the scheme and the Inter file with the list it is measured against. */
function placeBare() {
  const target = join(dirname(player), 'ui', 'bench-bare-list.html');
  copyFileSync(join(import.meta.dirname, 'bare_list.html'), target);
  return { url: 'zk://app/bench-bare-list.html', stop: () => rmSync(target, { force: true }) };
}

/** Scrolls `.table-scroll` (or the bare scroller) by `step` px a frame for `frames` frames from the
 *  top, or to the end when the list is shorter. */
function scroll(page, selector, frames, step) {
  return page.evaluate(
    (sel, count, stepPx) =>
      new Promise((done) => {
        const el = document.querySelector(sel);
        el.scrollTop = 0;
        const stamps = [];
        const frame = (t) => {
          stamps.push(t);
          if (stamps.length > count || el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
            const gaps = stamps.slice(1).map((s, i) => s - stamps[i]);
            done({ frames: gaps.length, seconds: (stamps[stamps.length - 1] - stamps[0]) / 1000, gaps });
            return;
          }
          el.scrollTop += stepPx;
          requestAnimationFrame(frame);
        };
        // Two frames first, so the reset to the top is not counted as a scrolled frame.
        requestAnimationFrame(() => requestAnimationFrame(frame));
      }),
    selector,
    frames,
    step,
  );
}

/** The renderer's main thread in a trace: the one that ran the style recalculations. */
function mainThread(events) {
  const counts = new Map();
  for (const e of events) if (e.name === 'UpdateLayoutTree') counts.set(`${e.pid}:${e.tid}`, (counts.get(`${e.pid}:${e.tid}`) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
}

/** Pairs begin and end events (or takes complete ones) into spans with merged arguments. */
function spans(events) {
  const open = new Map();
  const out = [];
  for (const e of events) {
    if (e.ph === 'X') out.push({ name: e.name, ts: e.ts, dur: e.dur ?? 0, args: e.args ?? {} });
    else if (e.ph === 'B') {
      const stack = open.get(e.name) ?? [];
      stack.push(e);
      open.set(e.name, stack);
    } else if (e.ph === 'E') {
      const begin = open.get(e.name)?.pop();
      if (begin) out.push({ name: e.name, ts: begin.ts, dur: e.ts - begin.ts, args: { ...begin.args, ...e.args } });
    }
  }
  return out.sort((a, b) => a.ts - b.ts);
}

async function describe(page, backendNodeId) {
  if (!backendNodeId) return '?';
  try {
    const client = await page.createCDPSession();
    const { node } = await client.send('DOM.describeNode', { backendNodeId });
    await client.detach();
    const attrs = node.attributes ?? [];
    const cls = attrs[attrs.indexOf('class') + 1];
    return `${node.nodeName.toLowerCase()}${attrs.includes('class') && cls ? `.${cls.split(/\s+/).join('.')}` : ''}`;
  } catch {
    return `node ${backendNodeId}`;
  }
}

/** A traced scroll, summed up per scrolled frame. */
async function tracedScroll(browser, page, selector) {
  // Tracing through the browser's session: this engine gives the page's own no trace.
  const session = await browser.target().createCDPSession();
  const events = [];
  session.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((ok) => session.once('Tracing.tracingComplete', ok));
  await session.send('Tracing.start', { traceConfig: { includedCategories: TRACE_CATEGORIES }, transferMode: 'ReportEvents' });
  const run = await scroll(page, selector, TRACED, STEP);
  await session.send('Tracing.end');
  await complete;
  await session.detach();
  const trace = { traceEvents: events };
  const thread = mainThread(trace.traceEvents);
  const all = spans(trace.traceEvents.filter((e) => `${e.pid}:${e.tid}` === thread));
  const styles = all.filter((s) => s.name === 'UpdateLayoutTree');
  const layouts = all.filter((s) => s.name === 'Layout');
  let scriptUs = 0;
  let until = 0;
  for (const s of all) {
    if (!SCRIPT_EVENTS.has(s.name) || s.ts < until) continue;
    scriptUs += s.dur;
    until = s.ts + s.dur;
  }
  // A layout may start from several roots (each contained row is one); they are named by kind.
  const names = new Map();
  const kinds = new Map();
  for (const l of layouts) {
    const roots = l.args.endData?.layoutRoots ?? [{ nodeId: l.args.endData?.rootNode }];
    for (const { nodeId, depth } of roots) {
      if (!names.has(nodeId)) names.set(nodeId, depth === 1 ? '#document' : await describe(page, nodeId));
      const kind = names.get(nodeId);
      kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
    }
  }
  const named = [...kinds.entries()].sort((x, y) => y[1] - x[1]).slice(0, 3).map(([kind, n]) => `${kind} ×${n}`);
  const per = (x) => x / Math.max(1, run.frames);
  return {
    restyled: per(styles.reduce((n, s) => n + (s.args.elementCount ?? 0), 0)),
    dirty: per(layouts.reduce((n, l) => n + (l.args.beginData?.dirtyObjects ?? 0), 0)),
    total: layouts.length ? layouts.reduce((n, l) => n + (l.args.beginData?.totalObjects ?? 0), 0) / layouts.length : 0,
    layouts: per(layouts.length),
    scriptMs: per(scriptUs / 1000),
    roots: named.join(', ') || 'none',
  };
}

async function measure(browser, page, selector) {
  const plain = await scroll(page, selector, FRAMES, STEP);
  const traced = await tracedScroll(browser, page, selector);
  return { fps: plain.frames / plain.seconds, slow: plain.gaps.filter((g) => g > 25).length, frames: plain.frames, ...traced };
}

function report(label, m) {
  console.log(
    `  ${label.padEnd(8)} ${m.fps.toFixed(1).padStart(5)} fps (${m.slow} of ${m.frames} frames over 25 ms) | per frame: ` +
      `${m.restyled.toFixed(0)} restyled, layout ${m.dirty.toFixed(0)} dirty of ${m.total.toFixed(0)} objects ` +
      `(${m.layouts.toFixed(2)} layouts), script ${m.scriptMs.toFixed(2)} ms | layout root ${m.roots}`,
  );
}

/** A screenshot of the list half a screen into a scroll, the scroll held still. */
async function midScroll(page, name) {
  await page.evaluate(
    () =>
      new Promise((r) => {
        const el = document.querySelector('.table-scroll');
        el.scrollTop = 56 * 1000 + 28;
        requestAnimationFrame(() => requestAnimationFrame(r));
      }),
  );
  await settled(page);
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path });
  log(`screenshot ${path}`);
}

async function run(songs, bare) {
  const demo = prepareDemo({ repo, work, songs, media: false, name: `catalog-${songs}` });
  const service = await startService({ repo, data: demo });
  const app = await startPlayer({ player, service });
  try {
    const { browser, page } = app;
    await page.waitForSelector('.nav-item[title="all songs"]', { timeout: 60_000 });
    await page.click('.nav-item[title="all songs"]');
    await page.waitForFunction((n) => Number(document.querySelector('.song-table')?.getAttribute('aria-rowcount')) >= n * 0.9, { timeout: 60_000 }, songs);
    await settled(page);
    const shown = await page.evaluate(() => Number(document.querySelector('.song-table').getAttribute('aria-rowcount')));
    if (SHOTS && songs === 4000) await midScroll(page, `scroll-${LABEL}`);
    const box = await page.evaluate(() => {
      const r = document.querySelector('.table-scroll').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    const catalog = await page.evaluate(
      () =>
        new Promise((ok, fail) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', '/__data/catalog.json');
          xhr.onload = () => ok(xhr.responseText);
          xhr.onerror = () => fail(new Error('no catalog'));
          xhr.send();
        }),
    );
    log(`${shown} songs: scrolling the player's list`);
    const playerFigures = await measure(browser, page, '.table-scroll');
    await page.goto(bare.url);
    await page.evaluate((text, b) => window.show(JSON.parse(text).songs.map(({ title, author, era, cat, len, plays }) => ({ title, author, era, cat, len, plays })), b), catalog, box);
    log(`${shown} songs: scrolling the bare list`);
    const bareFigures = await measure(browser, page, '.scroller');
    console.log(`\n${shown} songs, ${STEP} px a frame, ${FRAMES} frames untraced, ${TRACED} traced`);
    report('player', playerFigures);
    report('bare', bareFigures);
    console.log(`  player/bare frame rate ${(playerFigures.fps / bareFigures.fps).toFixed(2)}×`);
  } finally {
    await app.stop();
    await service.stop();
  }
}

log(`player ${player}`);
const bare = placeBare();
try {
  await run(4000, bare);
  await run(40000, bare);
} finally {
  bare.stop();
}
process.exit(0);
