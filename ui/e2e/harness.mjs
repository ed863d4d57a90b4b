// Starts what an end-to-end run needs, against the real player: the demo catalog (generated once
// into the work folder, with clips long enough to sing along to), the local catalog service on
// free ports, and the player under its own data folder with the DevTools protocol on a free port.

import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import puppeteer from 'puppeteer-core';

const LONG_CLIPS = 'long-clips-v1';
const CLIP_SECONDS = 300;
const CODECS = {
  mp3: ['-c:a', 'libmp3lame', '-b:a', '32k'],
  m4a: ['-c:a', 'aac', '-b:a', '32k'],
  ogg: ['-c:a', 'libvorbis', '-q:a', '0'],
  flac: ['-c:a', 'flac', '-ar', '8000', '-sample_fmt', 's16'],
};

export function log(...args) {
  console.log(`[e2e ${new Date().toISOString().slice(11, 23)}]`, ...args);
}

/** A screenshot of the settled page as `dir/name.png`, named in the log. */
export async function screenshot(page, dir, name) {
  await settled(page);
  const path = join(dir, `${name}.png`);
  await page.screenshot({ path });
  log(`    screenshot ${path}`);
}

/** Waits until the page shows what it will show: fonts in, no transition or finite animation
 *  running, and two frames painted since. Screenshots taken earlier catch things half-way. */
export async function settled(page) {
  await page.waitForFunction(
    () => document.fonts.status === 'loaded' &&
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
    { timeout: 10_000, polling: 'raf' });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

export function parseArgs(argv) {
  const out = { suite: 'e2e' };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    if (!key.startsWith('--')) continue;
    const name = key.slice(2);
    const next = argv[i + 1];
    if (next === undefined || next.startsWith('--')) out[name] = true;
    else {
      out[name] = next;
      i++;
    }
  }
  return out;
}

/** A suite's folders from its command line, its clean-up stack, and a watchdog that cleans up and
 *  fails the run when it passes its time limit (`--limit` ms, 8 minutes by default). */
export function startSuite(argv) {
  const args = parseArgs(argv);
  const repo = resolve(args.repo ?? join(import.meta.dirname, '..', '..'));
  const work = resolve(args.work ?? join(repo, 'build', 'e2e'));
  const player = resolve(args.player ?? join(repo, 'build', 'run', 'sonveyplayer'));
  const shots = resolve(args.shots ?? join(work, '..', 'e2e-shots'));
  const limitMs = Number(args.limit ?? 480_000);
  const cleanups = [];
  async function cleanUp() {
    while (cleanups.length) {
      try {
        await cleanups.pop()();
      } catch (e) {
        log(`clean-up: ${e.message}`);
      }
    }
  }
  const watchdog = setTimeout(async () => {
    log(`the run passed its limit of ${limitMs} ms`);
    await cleanUp();
    process.exit(1);
  }, limitMs);
  // Named steps: a failed expectation says which step it belongs to.
  let stepName = '';
  async function step(name, body) {
    stepName = name;
    const t0 = Date.now();
    await body();
    log(`ok  ${name} (${Date.now() - t0} ms)`);
  }
  function expect(cond, message) {
    if (!cond) throw new Error(`${stepName}: ${message}`);
  }
  /** Runs the suite's body, then cleans up and ends the process with its verdict; on failure the
   *  page of `app()` is kept as `<name>-failed.png` and the player's last output is logged. */
  async function finish(name, body, app) {
    let failed = false;
    try {
      await body();
      log('all passed');
    } catch (e) {
      failed = true;
      log(`FAILED: ${e.stack ?? e}`);
      await app()?.page.screenshot({ path: join(shots, `${name}-failed.png`) }).catch(() => undefined);
      log(app()?.output.join('').slice(-3000) ?? '');
    } finally {
      clearTimeout(watchdog);
      await cleanUp();
    }
    process.exit(failed ? 1 : 0);
  }
  return { args, repo, work, player, shots, cleanups, cleanUp, watchdog, step, expect, finish };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Every unique file under `dir`, by inode: songs share a few hard-linked clips. */
function uniqueFiles(dir, seen = new Set(), out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) uniqueFiles(path, seen, out);
    else if (entry.isFile()) {
      const { ino } = statSync(path);
      if (!seen.has(ino)) {
        seen.add(ino);
        out.push(path);
      }
    }
  }
  return out;
}

/**
 * The demo catalog in `work/<name>`, generated once. The demo's clips last two seconds; the lyrics
 * run for minutes, so every audio file is rewritten in place (hard links and all) as a tone of
 * five minutes.
 */
export function prepareDemo({ repo, work, songs, media = true, name = 'demo' }) {
  const dir = join(work, name);
  const generator = join(repo, 'tools', 'demo_catalog.py');
  const table = join(dir, 'songs.json');
  const fresh = existsSync(table) && statSync(table).mtimeMs >= statSync(generator).mtimeMs;
  if (!fresh) {
    log(`generating the demo catalog in ${dir}`);
    const args = [generator, '--out', dir];
    if (songs) args.push('--songs', String(songs));
    if (!media) args.push('--no-media');
    const r = spawnSync('python3', args, { stdio: 'inherit' });
    if (r.status !== 0) throw new Error('demo catalog generation failed');
    rmSync(join(dir, LONG_CLIPS), { force: true });
  }
  if (media && !existsSync(join(dir, LONG_CLIPS))) {
    log('making the clips long');
    const tmp = mkdtempSync(join(tmpdir(), 'sonvey-clips-'));
    const long = {};
    for (const [ext, codec] of Object.entries(CODECS)) {
      long[ext] = join(tmp, `long.${ext}`);
      const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', `sine=frequency=220:duration=${CLIP_SECONDS}:sample_rate=22050`, '-af', 'volume=0.2', '-ac', '1', ...codec, long[ext]], { stdio: 'inherit' });
      if (r.status !== 0) throw new Error(`ffmpeg failed for ${ext}`);
    }
    for (const file of uniqueFiles(join(dir, 'media', 'songs'))) {
      const ext = file.slice(file.lastIndexOf('.') + 1).toLowerCase();
      // Copying onto the existing file keeps its inode, so every link to it changes too.
      if (long[ext]) copyFileSync(long[ext], file);
    }
    rmSync(tmp, { recursive: true, force: true });
    writeFileSync(join(dir, LONG_CLIPS), `${CLIP_SECONDS}\n`);
  }
  return dir;
}

export function readRows(dir) {
  return JSON.parse(readFileSync(join(dir, 'songs.json'), 'utf8'));
}

/** Starts the catalog service on free ports; resolves with its two addresses. */
export function startService({ repo, data, extraArgs = [] }) {
  const child = spawn('python3', [join(repo, 'tools', 'catalog_service.py'), '--data', data, '--port', '0', ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    const found = {};
    const timer = setTimeout(() => reject(new Error('the catalog service did not start')), 20_000);
    child.on('exit', (code) => reject(new Error(`the catalog service ended (${code})`)));
    child.stderr.on('data', () => undefined);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (line.startsWith('listening on ')) found.url = line.slice(13).trim();
      if (line.startsWith('media on ')) found.media = line.slice(9).trim();
      if (found.url && found.media) {
        clearTimeout(timer);
        resolve({ child, url: found.url, media: found.media, stop: () => stopProcess(child) });
      }
    });
  });
}

export function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(kill);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

export function playerEnv(service, home, extra = {}) {
  mkdirSync(join(home, 'local'), { recursive: true });
  mkdirSync(join(home, 'profile'), { recursive: true });
  return {
    ...process.env,
    LOCALAPPDATA: join(home, 'local'),
    USERPROFILE: join(home, 'profile'),
    ZK_CATALOG_URL: service.url,
    ZK_MEDIA_BASE: service.media,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...extra,
  };
}

/** Starts the player with remote debugging and connects puppeteer to its page. A given `home`
 *  (a restart under the same data folder) is left in place when the player stops. */
export async function startPlayer({ player, service, args = [], env = {}, home: givenHome }) {
  const home = givenHome ?? mkdtempSync(join(tmpdir(), 'sonvey-e2e-'));
  const port = await freePort();
  const output = [];
  const child = spawn(player, ['--no-gpu', ...args], {
    env: playerEnv(service, home, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => output.push(String(d)));
  child.stderr.on('data', (d) => output.push(String(d)));
  const cleanup = async (browser) => {
    try {
      browser?.disconnect();
    } catch {
      /* already gone */
    }
    await stopProcess(child);
    if (!givenHome) rmSync(home, { recursive: true, force: true });
  };
  let attached;
  try {
    attached = await attach(port, () => {
      if (child.exitCode !== null) throw new Error(`the player ended (${child.exitCode}):\n${output.join('')}`);
    });
  } catch (e) {
    await cleanup();
    throw e;
  }
  const { browser, page } = attached;
  return { child, browser, page, home, output, port, stop: () => cleanup(browser) };
}

/** Connects puppeteer to a player's DevTools endpoint on `port` and finds its page, within `ms`;
 *  `check` throws to give up early (the player ended). Also for a player this run did not start. */
export async function attach(port, check = () => undefined, ms = 30_000) {
  let browser;
  const deadline = Date.now() + ms;
  while (!browser) {
    check();
    try {
      browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
    } catch (e) {
      if (Date.now() > deadline) throw new Error(`no DevTools endpoint: ${e.message}`);
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  let page;
  while (!page) {
    page = (await browser.pages()).find((p) => p.url().startsWith('zk://app'));
    if (!page) {
      if (Date.now() > deadline) {
        browser.disconnect();
        throw new Error('the player shows no page');
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  return { browser, page };
}

/** What lies under the notices and could be clicked or read: a button, a field, a slider or a song
 *  row, found at points across each notice as the page stacks them (clipping and all). */
export function underNotices(page) {
  return page.evaluate(() => {
    const found = new Set();
    for (const toast of document.querySelectorAll('.toast')) {
      const r = toast.getBoundingClientRect();
      for (let i = 0; i <= 12; i++) {
        for (let j = 0; j <= 2; j++) {
          const x = r.left + 1 + ((r.width - 2) * i) / 12;
          const y = r.top + 1 + ((r.height - 2) * j) / 2;
          for (const el of document.elementsFromPoint(x, y)) {
            if (el.closest('.toasts')) continue;
            const hit = el.closest('button, input, [role=slider], .song-row, .bulk-bar, .queue-item');
            if (hit) found.add(`${hit.tagName.toLowerCase()}.${[...hit.classList].join('.')}`);
          }
        }
      }
    }
    return [...found];
  });
}
