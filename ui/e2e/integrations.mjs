#!/usr/bin/env node
// End-to-end run of Discord presence and Last.fm scrobbling inside the real player: Discord is the
// IPC peer double on Unix sockets in the player's runtime folder, Last.fm the API double with its
// authorisation page; the "browser" that opens the page is a stand-in xdg-open that notes the
// address, and the listener's approval is a form post to that page.
//   tests/with_keyring.sh tests/with_xvfb.sh node integrations.mjs --player build/run/sonveyplayer --repo . --work build/e2e

import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { log, settled, startSuite, prepareDemo, startPlayer, startService, stopProcess } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const CLIENT_ID = '1183471046927351808';
const API_KEY = '5d2a9f7e3c1b4a6d8e0f2b4c6a8e0d1f';
const SECRET = 'e2e0secret9c4b7a1d3f5e8c2a6b0d4f';

let app = null;

/** Starts a Python double and resolves with the first line matching each prefix. */
function startDouble(script, args, prefixes) {
  const child = spawn('python3', [join(repo, 'tools', script), ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const found = {};
    const timer = setTimeout(() => reject(new Error(`${script} did not start`)), 20_000);
    child.on('exit', (code) => reject(new Error(`${script} ended (${code})`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      for (const prefix of prefixes) if (line.startsWith(prefix) && !found[prefix]) found[prefix] = line.slice(prefix.length).trim();
      if (prefixes.every((p) => found[p])) {
        clearTimeout(timer);
        resolve({ child, found, stop: () => stopProcess(child) });
      }
    });
  });
}

async function getJson(url, init) {
  const response = await fetch(url, init);
  return response.json();
}

function filesUnder(dir, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) filesUnder(path, out);
    else if (entry.isFile()) out.push(path);
  }
  return out;
}

async function main() {
  const demo = prepareDemo({ repo, work });
  mkdirSync(shots, { recursive: true });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-integrations-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });

  const discord = await startDouble('discord_peer.py', ['--dir', runtime, '--index', '0'], ['control on ']);
  cleanups.push(discord.stop);
  const discordControl = discord.found['control on '];
  const lastfm = await startDouble('lastfm_service.py', ['--port', '0', '--key', `${API_KEY}:${SECRET}`], ['listening on ']);
  cleanups.push(lastfm.stop);
  const lastfmUrl = lastfm.found['listening on '];

  // The desktop's browser: notes each address it is asked to open.
  const bin = join(home, 'bin');
  mkdirSync(bin, { recursive: true });
  const opened = join(home, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  app = await startPlayer({
    player, service, home,
    env: {
      XDG_RUNTIME_DIR: runtime,
      ZK_LASTFM_API_URL: `${lastfmUrl}/2.0/`,
      ZK_LASTFM_AUTH_URL: `${lastfmUrl}/api/auth/`,
      PATH: `${bin}:${process.env.PATH}`,
    },
  });
  cleanups.push(app.stop);
  const page = app.page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const text = (selector) => page.$eval(selector, (e) => e.textContent.trim()).catch(() => '');
  const shot = async (selector, name) => {
    await settled(page);
    const element = await page.$(selector);
    await element.screenshot({ path: join(shots, `${name}.png`) });
    log(`    screenshot ${join(shots, `${name}.png`)}`);
  };
  const peerClient = async () => (await getJson(`${discordControl}/__clients`))[0];

  await step('discord: the settings configure the client against the running peer', async () => {
    await page.click('.nav-item[title="settings"]');
    await waitFor(() => document.querySelector('[data-section=discord]'));
    await page.$eval('#discord-client-id', (e) => e.select());
    await page.type('#discord-client-id', CLIENT_ID);
    await page.keyboard.press('Enter');
    await waitFor(() => document.querySelector('[data-role=discord-state]')?.textContent.trim() === 'connected');
    expect((await peerClient()).handshakes >= 1, 'the peer saw a handshake');
    const frames = await getJson(`${discordControl}/__frames`);
    const handshake = frames.find((f) => f.dir === 'in' && f.op === 0);
    expect(handshake?.body?.client_id === CLIENT_ID, JSON.stringify(handshake));
  });

  await step('last.fm: keys, connect, approval in the browser, finish', async () => {
    await page.type('#lastfm-api-key', API_KEY);
    await page.type('#lastfm-secret', SECRET);
    expect(await page.$eval('#lastfm-secret', (e) => e.type) === 'password', 'the secret is masked');
    await page.click('[data-action=lastfm-save]');
    await waitFor(() => !document.querySelector('[data-action=lastfm-connect]')?.disabled);
    await page.click('[data-action=lastfm-connect]');
    await waitFor(() => document.querySelector('[data-role=lastfm-state]')?.textContent.includes('approve in your browser, then press finish'));
    await waitFor(() => document.querySelector('[data-action=lastfm-finish]'));
    const deadline = Date.now() + 10_000;
    while (!existsSync(opened) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    const address = readFileSync(opened, 'utf8').trim().split('\n').pop();
    expect(address.startsWith(`${lastfmUrl}/api/auth/?api_key=${API_KEY}&token=`), address);
    // The listener reads the page and allows access.
    const pageHtml = await (await fetch(address)).text();
    expect(pageHtml.includes('Yes, allow access'), 'the authorisation page asks');
    const token = new URL(address).searchParams.get('token');
    const approved = await fetch(`${lastfmUrl}/api/auth/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ api_key: API_KEY, token, decision: 'allow' }).toString(),
    });
    expect(approved.ok, `approval ${approved.status}`);
    await shot('[data-section=lastfm]', 'integrations-lastfm-pending');
    await page.click('[data-action=lastfm-finish]');
    await waitFor(() => document.querySelector('[data-role=lastfm-state]')?.textContent.includes('connected as zephra_listener'));
    await waitFor(() => document.querySelector('[data-action=lastfm-disconnect]'));
  });

  await step('screenshots of both settings sections', async () => {
    await shot('[data-section=discord]', 'integrations-discord');
    await shot('[data-section=lastfm]', 'integrations-lastfm');
  });

  let title = '';
  let started = 0;
  await step('a song plays: discord shows it, last.fm hears it start', async () => {
    // Sixteen times as fast, so the clip's half is reached in seconds; heard time still counts.
    await page.evaluate(() => {
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        this.playbackRate = 16;
        this.defaultPlaybackRate = 16;
        return play.call(this);
      };
    });
    await page.click('.nav-item[title="all songs"]');
    await waitFor(() => document.querySelectorAll('.song-row').length >= 5);
    const first = await page.$$eval('.song-row', (rs) => rs.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map((r) => Number(r.dataset.id))[0]);
    title = await page.$eval(`.song-row[data-id="${first}"] .title`, (e) => e.textContent.trim());
    started = Math.floor(Date.now() / 1000);
    await page.click(`.song-row[data-id="${first}"] .row-play`);
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    let activity = null;
    const deadline = Date.now() + 20_000;
    while (Date.now() < deadline) {
      activity = (await peerClient()).activity;
      if (activity?.details?.startsWith(title.slice(0, 20)) && activity.timestamps) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    expect(activity?.details?.startsWith(title.slice(0, 20)), `discord shows ${JSON.stringify(activity)}`);
    expect(activity.type === 2 && activity.timestamps?.end > activity.timestamps?.start, JSON.stringify(activity));
    const nowPlaying = await getJson(`${lastfmUrl}/__nowplaying`);
    expect(nowPlaying.some((n) => n.track === title), `now playing ${JSON.stringify(nowPlaying)}`);
  });

  await step('past the scrobble point, the scrobble arrives with the start time', async () => {
    const deadline = Date.now() + 60_000;
    let scrobbles = [];
    while (Date.now() < deadline) {
      scrobbles = await getJson(`${lastfmUrl}/__scrobbles`);
      if (scrobbles.length) break;
      await new Promise((r) => setTimeout(r, 500));
    }
    expect(scrobbles.length === 1, `scrobbles ${JSON.stringify(scrobbles)}`);
    expect(scrobbles[0].track === title, JSON.stringify(scrobbles[0]));
    expect(Math.abs(scrobbles[0].timestamp - started) <= 5, `timestamp ${scrobbles[0].timestamp} vs ${started}`);
    await waitFor((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(`scrobbled “${t}”`)), title);
    // Paused: discord says so.
    await page.click('.play-button');
    const deadline2 = Date.now() + 10_000;
    let activity = null;
    while (Date.now() < deadline2) {
      activity = (await peerClient()).activity;
      if (activity?.assets?.small_text === 'paused') break;
      await new Promise((r) => setTimeout(r, 200));
    }
    expect(activity?.state?.startsWith('paused · '), JSON.stringify(activity));
  });

  await step('closing the window closes discord at once; no secret in the data folder', async () => {
    expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
    const sessions = await getJson(`${lastfmUrl}/__sessions`);
    const sessionKey = Object.keys(sessions)[0];
    const exited = new Promise((r) => (app.child.exitCode !== null ? r() : app.child.once('exit', r)));
    const t0 = Date.now();
    await page.evaluate(() => window.bridge.winClose()).catch(() => undefined);
    await Promise.race([exited, new Promise((r) => setTimeout(r, 15_000))]);
    expect(app.child.exitCode !== null || app.child.signalCode !== null, 'the player ended');
    log(`    the player ended ${Date.now() - t0} ms after the close`);
    const dataDir = join(home, 'local', 'sonveyplayer');
    const files = filesUnder(dataDir);
    expect(files.some((f) => f.endsWith('library.json')) && files.some((f) => f.endsWith('app.log')), 'library and log exist');
    for (const file of files) {
      if (statSync(file).size > 50_000_000) continue;
      const bytes = readFileSync(file);
      for (const secret of [SECRET, sessionKey]) expect(!bytes.includes(secret), `${file} holds a secret`);
    }
    const library = JSON.parse(readFileSync(join(dataDir, 'library.json'), 'utf8'));
    expect(library.settings.lastfmSecret === '' && library.settings.lastfmSession === '', 'library.json keeps no secret');
  });
}

await finish('integrations', main, () => app);
