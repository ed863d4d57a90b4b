#!/usr/bin/env node
// End-to-end run of the self-update the listener's way, with the setup program this build packed:
//   node update.mjs --setup build/setup/sonveyplayer-setup --build build --repo . --work build/e2e
// The release script packs a newer setup program (2.2.0) from the same build. The packed setup
// program installs 2.1.1, which runs as the release flavour; the newer release shows in the title
// bar, downloads and is verified; "install now" hands over to it, it installs over the running copy
// and starts 2.2.0 from the same folder, with the listener's files and data kept. A verified
// download waiting at the next start is handed over once, never twice.

import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { attach, freePort, log, playerEnv, prepareDemo, readRows, settled, startPlayer, startService, startSuite, stopProcess } from './harness.mjs';

const { args, repo, work, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const setupProgram = resolve(args.setup ?? join(work, '..', 'setup', 'sonveyplayer-setup'));
const build = resolve(args.build ?? join(work, '..'));
const CURRENT = '2.1.1';
const NEWER = '2.2.0';
// Nothing here may touch the machine's shortcuts or uninstall entries.
const SANDBOX = { ZK_SETUP_SANDBOX: '1' };

let app = null;

function startFeed(config, setup) {
  const child = spawn('python3', [join(repo, 'tools', 'release_feed.py'), '--port', '0', '--setup', setup, '--config', JSON.stringify(config)], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error('the release feed double did not start')), 20_000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (!line.startsWith('listening on ')) return;
      clearTimeout(timer);
      resolvePromise({ url: line.slice(13).trim(), stop: () => stopProcess(child) });
    });
  });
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

async function until(what, cond, ms) {
  const deadline = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > deadline) throw new Error(`waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Pids of the processes whose program lies in one of `folders`: the installed players and the
 *  setup programs the players started, which this run never started itself. */
function processesIn(folders) {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let exe;
    try {
      exe = readlinkSync(`/proc/${name}/exe`);
    } catch {
      continue;
    }
    if (folders.some((folder) => exe.startsWith(`${folder}/`))) pids.push(Number(name));
  }
  return pids;
}

function killIn(folders) {
  for (const pid of processesIn(folders)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone already */
    }
  }
}

/** The setup program installs into `folder` without a window, as a script would. */
function install(folder) {
  const r = spawnSync(setupProgram, ['--auto', '--target', folder], { env: { ...process.env, ...SANDBOX }, encoding: 'utf8' });
  expect(r.status === 0, `the setup program ended with ${r.status}: ${r.stderr}`);
  expect(existsSync(join(folder, 'sonveyplayer.manifest')), 'the install keeps its manifest');
}

function stampIn(folder) {
  const stamp = join(folder, '_internal', 'version.txt');
  return existsSync(stamp) ? readFileSync(stamp, 'utf8').trim() : '';
}

/** The start-up payload the bridge sends, asked for again as a reloaded page would. */
async function startupPayload(page) {
  await page.waitForFunction(() => window.bridge, { timeout: 30_000, polling: 50 });
  const text = await page.evaluate(() => new Promise((r) => {
    const take = (payload) => {
      window.bridge.init.disconnect(take);
      r(payload);
    };
    window.bridge.init.connect(take);
    window.bridge.ready();
  }));
  return JSON.parse(text);
}

/** After a hand-over: the setup program installs the newer release and starts it, which inherits
 *  the DevTools port of the player that handed over. Attaches to it, reads its start-up payload
 *  and closes it the listener's way. */
async function newerStartsFromTheFolder(folder, port, folders) {
  await until(`the ${NEWER} stamp in ${folder}`, () => stampIn(folder) === NEWER, 60_000);
  const { browser, page } = await attach(port, () => undefined, 60_000);
  const payload = await startupPayload(page);
  await page.evaluate(() => window.bridge.winClose()).catch(() => undefined);
  browser.disconnect();
  await until('the newer player to close', () => processesIn(folders).length === 0, 20_000);
  return payload;
}

async function main() {
  mkdirSync(shots, { recursive: true });
  const demo = prepareDemo({ repo, work, songs: 300, media: false, name: 'demo-update' });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const scratch = realpathSync(mkdtempSync(join(tmpdir(), 'sonvey-e2e-update-')));
  cleanups.push(async () => rmSync(scratch, { recursive: true, force: true }));
  const installA = join(scratch, 'install a');
  const installB = join(scratch, 'install b');
  const homeA = join(scratch, 'home a');
  const homeB = join(scratch, 'home b');
  const watched = [installA, installB, join(homeA, 'local'), join(homeB, 'local')];
  cleanups.push(async () => killIn(watched));

  const release = join(scratch, 'release');
  await step(`the release script packs ${NEWER} from this build, lyrics and digest included`, async () => {
    const key = join(scratch, 'release.pem');
    spawnSync('python3', [join(repo, 'tools', 'sign_release.py'), 'keygen', key]);
    const r = spawnSync('python3', [join(repo, 'tools', 'release.py'), '--build', build, '--version', NEWER, '--key', key, '--out', release, '--no-build'], { encoding: 'utf8' });
    expect(r.status === 0, `the release script ended with ${r.status}: ${r.stderr}`);
    log(`    ${r.stderr.trim().split('\n').join('\n    ')}`);
    const setup = readFileSync(join(release, 'sonveyplayer-setup.exe'));
    const digest = createHash('sha256').update(setup).digest('hex');
    const published = readFileSync(join(release, 'sonveyplayer-setup.exe.sha256'), 'utf8');
    expect(published === `${digest}  sonveyplayer-setup.exe\n`, published);
    expect(statSync(join(release, 'sonveyplayer-setup.exe.sig')).size > 80, 'the signature is written');
  });
  const newerSetup = join(release, 'sonveyplayer-setup.exe');
  const size = statSync(newerSetup).size;
  // About three seconds of download: the progress shows several times.
  const feed = await startFeed({ rate: Math.ceil(size / 3) }, newerSetup);
  cleanups.push(feed.stop);
  const env = { ZK_UPDATE_URL: `${feed.url}/releases/latest`, ...SANDBOX };
  const playerA = join(installA, 'sonveyplayer');

  await step(`the packed setup program installs ${CURRENT} as the release flavour: no console log`, async () => {
    install(installA);
    expect(stampIn(installA) === '', 'the build\'s own payload carries no release stamp');
    const r = spawnSync(playerA, ['--help'], { env: playerEnv(service, homeA, env), encoding: 'utf8' });
    expect(r.status === 0 && r.stdout.includes(`sonvey player ${CURRENT}`), r.stdout);
    expect(r.stderr === '', `log lines on standard error: ${r.stderr}`);
    expect(readFileSync(join(homeA, 'local', 'sonveyplayer', 'logs', 'app.log'), 'utf8').includes('chromium flags'), 'the log file is written');
  });

  const liked = readRows(demo)[0].id;
  const mine = join(installA, 'my notes.txt');
  app = await startPlayer({ player: playerA, service, env, home: homeA });
  let page = app.page;
  const portA = app.port;
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 50 }, ...fnArgs);

  await step('the installed copy reports frozen and its version; the about card says so', async () => {
    const payload = await startupPayload(page);
    expect(payload.app.frozen === true, `frozen ${payload.app.frozen}`);
    expect(payload.app.version === CURRENT, payload.app.version);
    await page.click('.nav-item[title="settings"]');
    await waitFor((v) => document.querySelector('[data-role=update-current]')?.textContent.includes(`version ${v}`), CURRENT);
    const text = await page.$eval('[data-role=update-current]', (e) => e.textContent);
    expect(text.includes('last checked never'), text);
    await page.evaluate((id) => window.bridge.setLiked(id, true), liked);
    writeFileSync(mine, 'the listener\'s own file\n');
  });

  await step('"check now" finds the newer release; the title bar shows it downloading with bytes', async () => {
    await page.click('[data-action=check-updates]');
    await waitFor(() => document.querySelector('.update-notice[data-update-state=downloading] [data-role=update-progress]'));
    const line = await page.$eval('.update-notice .update-line', (e) => e.textContent);
    expect(line === `downloading update ${NEWER}…`, line);
    await waitFor(() => /^[1-9][0-9.]* MB of [1-9][0-9.]* MB$/.test(document.querySelector('[data-role=update-progress] .tabular')?.textContent ?? ''));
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
    await waitFor((v) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(`sonvey player ${v} is downloaded, it installs next time you open the app`)), NEWER);
    const status = await page.$eval('[data-role=update-status]', (e) => e.textContent);
    expect(status.includes(`${NEWER} is downloaded`), status);
    await settled(page);
    const about = await page.$('[data-section=about]');
    await about.screenshot({ path: join(shots, 'update-about.png') });
    log(`    screenshot ${join(shots, 'update-about.png')}`);
    expect(stampIn(installA) === '', 'nothing was installed yet');
  });

  await step(`"install now" hands over; ${NEWER} runs from the same folder with the listener's files and likes`, async () => {
    await page.click('[data-action=install-update]');
    const code = await exited(app.child, 15_000);
    expect(code === 0, `the player ended with ${code}`);
    await app.stop();
    app = null;
    const payload = await newerStartsFromTheFolder(installA, portA, watched);
    expect(payload.app.version === NEWER && payload.app.frozen === true, JSON.stringify(payload.app));
    expect(payload.library.likes.includes(liked), `the like is kept: ${JSON.stringify(payload.library.likes)}`);
    expect(readFileSync(mine, 'utf8') === 'the listener\'s own file\n', 'the listener\'s file beside the player is kept');
    expect(existsSync(join(installA, '_internal', 'assets', 'lyrics', 'index.json')), 'the release ships the installed lyrics');
  });

  await step(`the next start runs ${NEWER} and hands nothing over again`, async () => {
    app = await startPlayer({ player: playerA, service, env, home: homeA });
    page = app.page;
    const payload = await startupPayload(page);
    expect(payload.app.version === NEWER, payload.app.version);
    expect(processesIn([join(homeA, 'local')]).length === 0, 'no setup program runs');
    await app.stop();
    app = null;
  });

  await step('a download left waiting is handed over at the next start, before any window, once', async () => {
    install(installB);
    const playerB = join(installB, 'sonveyplayer');
    app = await startPlayer({ player: playerB, service, env, home: homeB });
    page = app.page;
    await page.waitForFunction(() => window.bridge, { timeout: 30_000, polling: 50 });
    await page.evaluate(() => window.bridge.checkUpdates());
    await page.waitForFunction(() => document.querySelector('.update-notice[data-update-state=ready]'), { timeout: 30_000, polling: 50 });
    await app.stop();
    app = null;
    expect(stampIn(installB) === '', 'nothing was installed while the player ran');

    const port = await freePort();
    const child = spawn(playerB, ['--no-gpu'], { env: playerEnv(service, homeB, { ...env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` }), stdio: 'ignore' });
    const code = await exited(child, 20_000);
    if (code === null) await stopProcess(child);
    expect(code === 0, `the start that hands over ends with 0, not ${code}`);
    const payload = await newerStartsFromTheFolder(installB, port, watched);
    expect(payload.app.version === NEWER, payload.app.version);

    app = await startPlayer({ player: playerB, service, env, home: homeB });
    const again = await startupPayload(app.page);
    expect(again.app.version === NEWER, again.app.version);
    expect(processesIn([join(homeB, 'local')]).length === 0, 'no setup program runs');
    await app.stop();
    app = null;
  });
}

await finish('update', main, () => app);
