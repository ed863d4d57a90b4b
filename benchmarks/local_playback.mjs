#!/usr/bin/env node
// Whole-player figures for the listener's own files: from pressing play on a 200 MB local song to
// its first second of playback, and the memory of the player (all its processes) while it plays,
// beside the same for a 1 MB song.
//   tests/with_xvfb.sh node benchmarks/local_playback.mjs --player build/run/sonveyplayer --repo . --work build/e2e

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, startSuite, prepareDemo, startPlayer, startService } from '../ui/e2e/harness.mjs';

const { repo, work, player, cleanups, finish } = startSuite(process.argv.slice(2));
let app = null;

/** 16-bit stereo silence at 44.1 kHz: `mb` megabytes of WAV. */
function writeWav(file, mb) {
  const data = mb * 1024 * 1024;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100 * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data, 40);
  writeFileSync(file, header);
  execFileSync('truncate', ['-s', String(44 + data), file]);
}

/** Resident memory of a process and all its descendants, in MB. */
function treeRss(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      /* gone */
    }
  }
  let kb = 0;
  const visit = (p) => {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      /* gone */
    }
    for (const c of children.get(p) ?? []) visit(c);
  };
  visit(pid);
  return kb / 1024;
}

await finish('local-playback', async () => {
  const demo = prepareDemo({ repo, work });
  const home = mkdtempSync(join(tmpdir(), 'sonvey-bench-local-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const music = join(home, 'music');
  mkdirSync(music);
  writeWav(join(music, 'big.wav'), 200);
  writeWav(join(music, 'small.wav'), 1);
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  app = await startPlayer({ player, service, home, env: { SONVEY_PICK_FOLDER: music } });
  cleanups.push(app.stop);
  const page = app.page;
  await page.waitForFunction(() => window.bridge, { timeout: 30_000 });
  await page.evaluate(() => new Promise((r) => window.bridge.addLocalFolder(r)));
  await page.click('.nav-item[title="your music"]');
  await page.waitForFunction(() => document.querySelectorAll('.song-row').length === 2, { timeout: 30_000 });
  for (const name of ['small', 'big']) {
    const id = await page.$$eval('.song-row', (rs, n) => rs.find((r) => r.textContent.includes(n)).dataset.id, name);
    const started = Date.now();
    await page.click(`.song-row[data-id="${id}"] .row-play`);
    await page.waitForFunction(() => document.querySelector('[data-role=elapsed]')?.textContent === '0:01', { timeout: 60_000, polling: 20 });
    const firstSecond = Date.now() - started - 1000;
    await new Promise((r) => setTimeout(r, 5000));
    log(`${name}: press to playing ${firstSecond} ms; player memory while playing ${treeRss(app.child.pid).toFixed(0)} MB`);
  }
}, () => app);
