#!/usr/bin/env node
// End-to-end run of the self-update against the release feed double, with the player built as an
// installed copy and laid out in an install folder of its own:
//   node update.mjs --player build/tests/installed/sonveyplayer --run build/run --repo . --work build/e2e
// A newer release shows in the title bar and downloads with progress; "install now" hands the
// fixture setup program the update-mode arguments and the window closes. A verified download
// waiting at the next start is handed over once, never twice.

import { spawn } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { log, playerEnv, prepareDemo, settled, startPlayer, startService, startSuite, stopProcess } from './harness.mjs';

const { args, repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const runDir = resolve(args.run ?? join(work, '..', 'run'));

let app = null;

function startFeed(config) {
  const child = spawn('python3', [join(repo, 'tools', 'release_feed.py'), '--port', '0', '--config', JSON.stringify(config)], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error('the release feed double did not start')), 20_000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (!line.startsWith('listening on ')) return;
      clearTimeout(timer);
      resolvePromise({ url: line.slice(13).trim(), stop: () => stopProcess(child) });
    });
  });
}

/** Runs the fixture setup program recorded in the data folder, one "run" line per start. */
function setupRuns(home) {
  const file = join(home, 'local', 'sonveyplayer', 'setup-runs.txt');
  if (!existsSync(file)) return [];
  const runs = [];
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (line === 'run') runs.push({ args: [], env: {}, cwd: '' });
    else if (line.startsWith('arg=')) runs.at(-1).args.push(line.slice(4));
    else if (line.startsWith('cwd=')) runs.at(-1).cwd = line.slice(4);
    else if (line.startsWith('env=')) {
      const [name, ...value] = line.slice(4).split('=');
      runs.at(-1).env[name] = value.join('=');
    }
  }
  return runs;
}

/** The runs once `count` are recorded: the setup program starts detached and may write its line
 *  only after the player that started it has exited. */
async function awaitRuns(home, count, ms = 10_000) {
  const deadline = Date.now() + ms;
  let runs = setupRuns(home);
  while (runs.length < count && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    runs = setupRuns(home);
  }
  return runs;
}

function exited(child, ms) {
  return new Promise((resolvePromise) => {
    if (child.exitCode !== null) return resolvePromise(child.exitCode);
    const timer = setTimeout(() => resolvePromise(null), ms);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolvePromise(code);
    });
  });
}

async function main() {
  mkdirSync(shots, { recursive: true });
  const demo = prepareDemo({ repo, work, songs: 300, media: false, name: 'demo-update' });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  // About 3 MB at 700 kB/s: a few seconds of visible progress.
  const feed = await startFeed({ rate: 700_000 });
  cleanups.push(feed.stop);
  const env = { ZK_UPDATE_URL: `${feed.url}/releases/latest` };

  // An install folder as the setup program leaves it: the executable with ui/ and assets/ beside it.
  const install = realpathSync(mkdtempSync(join(tmpdir(), 'sonvey-install-')));
  cleanups.push(async () => rmSync(install, { recursive: true, force: true }));
  const installed = join(install, 'sonveyplayer');
  copyFileSync(player, installed);
  cpSync(join(runDir, 'ui'), join(install, 'ui'), { recursive: true });
  cpSync(join(runDir, 'assets'), join(install, 'assets'), { recursive: true });

  const homeA = mkdtempSync(join(tmpdir(), 'sonvey-e2e-update-'));
  cleanups.push(async () => rmSync(homeA, { recursive: true, force: true }));
  app = await startPlayer({ player: installed, service, env, home: homeA });
  let page = app.page;
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 50 }, ...fnArgs);

  await step('the about card says what runs and that nothing was checked yet', async () => {
    await page.click('.nav-item[title="settings"]');
    await waitFor(() => document.querySelector('[data-role=update-current]')?.textContent.includes('version 2.1.1'));
    const text = await page.$eval('[data-role=update-current]', (e) => e.textContent);
    expect(text.includes('last checked never'), text);
    expect(await page.$eval('[data-setting=autoUpdate]', (e) => e.checked), 'automatic updates are on by default');
  });

  await step('"check now" finds the newer release; the title bar shows it downloading with bytes', async () => {
    await page.click('[data-action=check-updates]');
    await waitFor(() => document.querySelector('.update-notice[data-update-state=downloading] [data-role=update-progress]'));
    const line = await page.$eval('.update-notice .update-line', (e) => e.textContent);
    expect(line === 'downloading update 2.2.0…', line);
    await waitFor(() => /^[1-9][0-9.]* MB of 3\.0 MB$/.test(document.querySelector('[data-role=update-progress] .tabular')?.textContent ?? ''));
    await page.click('[data-action=update-notes]');
    await waitFor(() => document.querySelector('[data-role=update-notes]'));
    const notes = await page.$eval('[data-role=update-notes] p', (e) => e.textContent);
    expect(notes === 'Faster start.\nLyrics follow the song more closely.', JSON.stringify(notes));
    await page.screenshot({ path: join(shots, 'update-downloading.png') });
    log(`    screenshot ${join(shots, 'update-downloading.png')}`);
    await page.click('[data-action=update-notes]');
  });

  await step('the download ends verified: ready, with the toast and the about card', async () => {
    await waitFor(() => document.querySelector('.update-notice[data-update-state=ready]'));
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('sonvey player 2.2.0 is downloaded, it installs next time you open the app')));
    const status = await page.$eval('[data-role=update-status]', (e) => e.textContent);
    expect(status.includes('2.2.0 is downloaded'), status);
    const current = await page.$eval('[data-role=update-current]', (e) => e.textContent);
    expect(!current.includes('never'), current);
    await settled(page);
    const about = await page.$('[data-section=about]');
    await about.screenshot({ path: join(shots, 'update-about.png') });
    log(`    screenshot ${join(shots, 'update-about.png')}`);
    expect(setupRuns(homeA).length === 0, 'nothing was started yet');
  });

  await step('"install now" hands the setup program the update-mode arguments; the window closes', async () => {
    await page.click('[data-action=install-update]');
    const code = await exited(app.child, 15_000);
    expect(code === 0, `the player ended with ${code}`);
    const runs = await awaitRuns(homeA, 1);
    expect(runs.length === 1, `${runs.length} runs`);
    expect(JSON.stringify(runs[0].args) === JSON.stringify(['--update', install]), JSON.stringify(runs[0].args));
    expect(runs[0].cwd === realpathSync(join(homeA, 'local', 'sonveyplayer', 'updates')), runs[0].cwd);
    expect(runs[0].env.LOCALAPPDATA === join(homeA, 'local'), 'the setup program sees the player\'s environment');
    await app.stop();
  });

  await step('the next start does not hand the same setup program over again', async () => {
    app = await startPlayer({ player: installed, service, env, home: homeA });
    page = app.page;
    await waitFor(() => document.querySelector('.titlebar'));
    expect(setupRuns(homeA).length === 1, `${setupRuns(homeA).length} runs`);
    await app.stop();
  });

  const homeB = mkdtempSync(join(tmpdir(), 'sonvey-e2e-update-'));
  cleanups.push(async () => rmSync(homeB, { recursive: true, force: true }));
  await step('a download left waiting is handed over at the next start, before any window', async () => {
    app = await startPlayer({ player: installed, service, env, home: homeB });
    page = app.page;
    await waitFor(() => window.bridge);
    await page.evaluate(() => window.bridge.checkUpdates());
    await waitFor(() => document.querySelector('.update-notice[data-update-state=ready]'));
    await app.stop();
    expect(setupRuns(homeB).length === 0, 'nothing was started while the player ran');

    const child = spawn(installed, ['--no-gpu'], { env: playerEnv(service, homeB, env), stdio: 'ignore' });
    const code = await exited(child, 20_000);
    if (code === null) await stopProcess(child);
    expect(code === 0, `the start that hands over ends with 0, not ${code}`);
    const runs = await awaitRuns(homeB, 1);
    expect(runs.length === 1, `${runs.length} runs`);
    expect(JSON.stringify(runs[0].args) === JSON.stringify(['--update', install]), JSON.stringify(runs[0].args));
  });

  await step('and only once: the start after it opens the window', async () => {
    app = await startPlayer({ player: installed, service, env, home: homeB });
    page = app.page;
    await waitFor(() => document.querySelector('.titlebar'));
    expect(setupRuns(homeB).length === 1, `${setupRuns(homeB).length} runs`);
    await app.stop();
  });
}

await finish('update', main, () => app);
