#!/usr/bin/env node
// End-to-end run of playback through the system's audio player and of the system's media controls
// (MPRIS), inside the real player on a private session bus:
//   dbus-run-session -- node native.mjs --player build/run/sonveyplayer --repo . --work build/e2e

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, prepareDemo, readRows, startPlayer, startService } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));

/** One call to the player's MPRIS object through gdbus, as a desktop shell would make it. */
function mpris(method, ...args) {
  return execFileSync('gdbus', ['call', '--session', '--dest', 'org.mpris.MediaPlayer2.sonveyplayer',
    '--object-path', '/org/mpris/MediaPlayer2', '--method', method, ...args], { encoding: 'utf8', timeout: 10_000 }).trim();
}
const property = (name) => mpris('org.freedesktop.DBus.Properties.Get', 'org.mpris.MediaPlayer2.Player', name);
/** Every media player on the bus: the player's own should be the only one, or media keys and
 *  desktop shells may drive Chromium's player for the page instead. */
const mediaPlayers = () => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
  '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames'], { encoding: 'utf8', timeout: 10_000 })
  .match(/'org\.mpris\.MediaPlayer2\.[^']*'/g)?.map((n) => n.slice(1, -1)) ?? [];

let app = null;

async function main() {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('needs a session bus (run under dbus-run-session)');
  const demo = prepareDemo({ repo, work });
  mkdirSync(shots, { recursive: true });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-native-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));

  const dataDir = join(home, 'local', 'sonveyplayer');
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify({ settings: { nativePlayback: true, volume: 0.5 } }));

  // A first run shows which songs head the list; the first of them then counts as downloaded, its
  // file a 30 s tone made here, and the player starts again over that library.
  app = await startPlayer({ player, service, home });
  await app.page.waitForFunction(() => document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.trim() > '0', { timeout: 30_000 });
  await app.page.click('.nav-item[title="all songs"]');
  await app.page.waitForFunction(() => document.querySelectorAll('.song-row').length >= 5, { timeout: 20_000 });
  const [first, second] = await app.page.$$eval('.song-row', (rs) => rs.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).slice(0, 2).map((r) => Number(r.dataset.id)));
  const secondTitle = await app.page.$eval(`.song-row[data-id="${second}"] .title`, (e) => e.textContent.trim());
  await app.stop();
  const saved = join(home, 'saved tone.mp3');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=30', '-ac', '2', saved]);
  expect(made.status === 0, `ffmpeg: ${made.stderr}`);
  const library = JSON.parse(readFileSync(join(dataDir, 'library.json'), 'utf8'));
  library.downloads = { [first]: { path: saved, title: null, author: null, size: 1, at: 1 } };
  writeFileSync(join(dataDir, 'library.json'), JSON.stringify(library));
  const rows = readRows(demo);

  app = await startPlayer({ player, service, home });
  cleanups.push(app.stop);
  const page = app.page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const nowTitle = () => page.$eval('.now-title', (e) => e.textContent.trim()).catch(() => '');
  const playLabel = () => page.$eval('.play-button', (e) => e.getAttribute('aria-label'));

  await step('the playback setting is on and says so', async () => {
    await page.click('.nav-item[title="settings"]');
    await waitFor(() => document.querySelector('[data-setting=nativePlayback]')?.checked === true);
    const label = await page.$eval('[data-setting=nativePlayback]', (e) => e.closest('label').textContent);
    expect(label.includes('Play through the system audio player'), label);
    // The page's own sound features are off with it, and say so.
    const sound = await page.$eval('[data-role=sound-settings]', (e) => ({ disabled: e.disabled, note: e.querySelector('[data-role=sound-native]')?.textContent ?? '' }));
    expect(sound.disabled && sound.note.includes('not available with the system audio player'), JSON.stringify(sound));
    expect(await page.$eval('[data-action=choose-output]', (e) => e.matches(':disabled')), 'the choice of output is open');
    await settled(page);
    await page.screenshot({ path: join(shots, 'native-settings.png') });
    log(`    screenshot ${join(shots, 'native-settings.png')}`);
  });

  await step('a downloaded song plays from its file and advances the queue at its end', async () => {
    await page.click('.nav-item[title="all songs"]');
    await waitFor((id) => document.querySelector(`.song-row[data-id="${id}"]`), first);
    await page.click(`.song-row[data-id="${first}"] .row-play`);
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent.trim() !== '0:00');
    const metadata = property('Metadata');
    expect(metadata.includes(`/org/sonveyplayer/track/${first}`), metadata);
    expect(property('PlaybackStatus').includes('Playing'), property('PlaybackStatus'));
    // Turning the setting off and on again mid-song keeps the song, its place and its playing.
    const seconds = async () => page.$eval('[data-role=elapsed]', (e) => e.textContent.trim().split(':').reduce((a, p) => a * 60 + Number(p), 0));
    const title = await nowTitle();
    await waitFor(() => Number(document.querySelector('[data-role=elapsed]')?.textContent.trim().split(':')[1]) >= 2);
    await page.click('.nav-item[title="settings"]');
    for (const on of [false, true]) {
      const before = await seconds();
      await page.click('[data-setting=nativePlayback]');
      await waitFor((v) => document.querySelector('[data-setting=nativePlayback]')?.checked === v, on);
      await waitFor((s) => Number(document.querySelector('[data-role=elapsed]')?.textContent.trim().split(':')[1]) > s, before);
      log(`    switched to ${on ? 'native' : 'page'} at ${before} s, now ${await seconds()} s`);
      expect(await nowTitle() === title, `now ${await nowTitle()}, was ${title}`);
      expect(await playLabel() === 'pause', `not playing after switching to ${on ? 'native' : 'page'}`);
      // The page's own audio is what Chromium would publish as a second player.
      if (!on) expect(mediaPlayers().join() === 'org.mpris.MediaPlayer2.sonveyplayer', `media players: ${mediaPlayers().join(', ')}`);
    }
    // Placed near its end by the system controls, the tone ends and the next song is on.
    mpris('org.mpris.MediaPlayer2.Player.SetPosition', `/org/sonveyplayer/track/${first}`, '28500000');
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, secondTitle);
  });

  await step('the system controls pause, resume and place the song', async () => {
    mpris('org.mpris.MediaPlayer2.Player.Pause');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    expect(property('PlaybackStatus').includes('Paused'), property('PlaybackStatus'));
    const metadata = property('Metadata');
    expect(metadata.includes(`/org/sonveyplayer/track/${second}`) && metadata.includes('xesam:title'), metadata);
    mpris('org.mpris.MediaPlayer2.Player.SetPosition', `/org/sonveyplayer/track/${second}`, '1000000');
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent.trim() === '0:01');
    // A request for another track is ignored.
    mpris('org.mpris.MediaPlayer2.Player.SetPosition', `/org/sonveyplayer/track/${first}`, '0');
    expect((await page.$eval('[data-role=elapsed]', (e) => e.textContent.trim())) === '0:01', 'moved by a foreign track id');
    mpris('org.mpris.MediaPlayer2.Player.PlayPause');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    expect(await nowTitle() !== '', 'nothing shown as playing');
  });

  await step('the catalog song came from the media host through the system player', async () => {
    const requests = JSON.parse(execFileSync('curl', ['-s', `${service.url}/__requests`], { encoding: 'utf8' }));
    const path = rows.find((r) => r.id === second).song_path.replace(/^\/+|\/+$/g, '');
    const fetched = requests.filter((r) => r.host === 'media' && decodeURIComponent(r.path).includes(path));
    expect(fetched.length > 0, `no media request for ${path}`);
    expect(fetched.every((r) => !/Chrome/.test(r.headers?.['user-agent'] ?? '')), `fetched by the page: ${JSON.stringify(fetched.map((r) => r.headers?.['user-agent']))}`);
    expect(await playLabel() !== null, 'no play button');
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
}

await finish('native', main, () => app);
