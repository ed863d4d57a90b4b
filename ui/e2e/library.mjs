#!/usr/bin/env node
// End-to-end run of the listener's library inside the real player: likes, playlists, settings and
// window state across restarts under one data folder, M3U8 export and import, a corrupt library.
//   node library.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, prepareDemo, startPlayer, startService, screenshot } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
let app = null;

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The helpers that drive one running player's page. */
function driver(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const nav = async (title) => {
    await page.click(`.nav-item[title="${title}"]`);
  };
  /** Ids of the rows in view, top to bottom. */
  const rowIds = () =>
    page.$$eval('.song-row', (rs) => rs.map((r) => ({ id: Number(r.dataset.id), top: r.getBoundingClientRect().top })).sort((a, b) => a.top - b.top).map((r) => r.id));
  const clickRow = (id, mods = {}) =>
    page.evaluate(
      (i, m) => document.querySelector(`.song-row[data-id="${i}"]`).dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: !!m.shift, ctrlKey: !!m.ctrl })),
      id, mods);
  const rowMenu = async (id, label) => {
    const el = await page.$(`.song-row[data-id="${id}"]`);
    const box = await el.boundingBox();
    await page.mouse.click(box.x + 30, box.y + box.height / 2, { button: 'right' });
    await pick(label);
  };
  const pick = async (label) => {
    await waitFor((l) => [...document.querySelectorAll('.menu button')].some((b) => b.textContent.trim() === l), label);
    await page.evaluate((l) => [...document.querySelectorAll('.menu button')].find((b) => b.textContent.trim() === l).click(), label);
  };
  const navCount = (title) => page.$eval(`.nav-item[title="${title}"] .nav-count`, (e) => e.textContent.trim()).catch(() => null);
  const shot = (name) => screenshot(page, shots, name);
  const catalogShown = async () => {
    await waitFor(() => document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.trim() > '0');
    await nav('all songs');
    await waitFor(() => document.querySelectorAll('.song-row').length >= 5);
  };
  return { errors, waitFor, nav, rowIds, clickRow, rowMenu, pick, navCount, shot, catalogShown };
}

async function main() {
  const demo = prepareDemo({ repo, work });
  mkdirSync(shots, { recursive: true });
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-library-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));

  const start = async () => {
    // A home of its own, so exported files land in its download folder, not the tester's.
    app = await startPlayer({ player, service, home, env: { HOME: join(home, 'profile') } });
    cleanups.push(app.stop);
    return driver(app.page);
  };
  // Closing through the window keeps what the player stores when it closes (the window's state).
  const close = async (d) => {
    expect(d.errors.length === 0, `the page reported errors:\n${d.errors.join('\n')}`);
    const exited = new Promise((r) => (app.child.exitCode !== null ? r() : app.child.once('exit', r)));
    await app.page.evaluate(() => window.bridge.winClose()).catch(() => undefined);
    await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
    await app.stop();
  };

  let d = await start();
  let page = app.page;
  let songs = [];
  let order = [];
  await step('the catalog is there to choose songs from', async () => {
    await d.catalogShown();
    songs = (await d.rowIds()).slice(0, 4);
    order = [songs[3], songs[2], songs[1]];
    expect(songs.length === 4, `rows: ${songs}`);
  });

  await step('liking a song lists it under liked songs', async () => {
    await page.click(`.song-row[data-id="${songs[0]}"] .like`);
    await d.waitFor(() => document.querySelector('.nav-item[title="liked songs"] .nav-count')?.textContent.trim() === '1');
    await d.nav('liked songs');
    await d.waitFor((id) => document.querySelector(`.song-row[data-id="${id}"] .like[aria-pressed=true]`), songs[0]);
  });

  await step('a new playlist gets the default name; three selected songs go into it at once', async () => {
    await page.click('[data-action=new-playlist]');
    // The name is asked for, prefilled with one no playlist has yet.
    await page.waitForSelector('[data-role=prompt-name]');
    expect((await page.$eval('[data-role=prompt-name]', (i) => i.value)) === 'New Playlist', 'the name is prefilled');
    await page.click('[data-action=prompt-confirm]');
    await d.waitFor(() => document.querySelector('.view-title')?.textContent.trim() === 'New Playlist');
    await d.nav('all songs');
    await d.waitFor(() => document.querySelectorAll('.song-row').length >= 5);
    await d.clickRow(songs[1]);
    await d.clickRow(songs[3], { shift: true });
    await d.clickRow(songs[2], { ctrl: true });
    await d.waitFor(() => document.querySelector('.bulk-count')?.textContent.trim() === '2 selected');
    await d.clickRow(songs[2], { ctrl: true });
    await d.waitFor(() => document.querySelector('.bulk-count')?.textContent.trim() === '3 selected');
    await page.click('[data-bulk=playlist]');
    await d.pick('add to New Playlist');
    await d.waitFor(() => document.querySelector('.nav-item[title="New Playlist"] .nav-count')?.textContent.trim() === '3');
  });

  await step('the playlist can be reordered and renamed', async () => {
    await d.nav('New Playlist');
    await d.waitFor(() => document.querySelectorAll('.song-row').length === 3);
    expect(same(await d.rowIds(), songs.slice(1)), `order ${await d.rowIds()}`);
    const shownOrder = (want) => d.waitFor((w) => JSON.stringify([...document.querySelectorAll('.song-row')].sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map((r) => Number(r.dataset.id))) === w, JSON.stringify(want));
    await d.rowMenu(songs[3], 'move up');
    await shownOrder([songs[1], songs[3], songs[2]]);
    // Drag the first row's grip onto the third.
    const first = await (await page.$(`.song-row[data-id="${songs[1]}"]`)).boundingBox();
    const third = await (await page.$(`.song-row[data-id="${songs[2]}"]`)).boundingBox();
    await page.mouse.move(first.x + 8, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(first.x + 8, third.y + third.height / 2, { steps: 8 });
    await page.mouse.up();
    await shownOrder(order);
    await page.click('[data-action=rename-playlist]');
    await page.waitForSelector('.title-field');
    await page.$eval('.title-field', (e) => (e.value = ''));
    await page.type('.title-field', 'Road Trip, Ünïcode');
    await page.keyboard.press('Enter');
    await d.waitFor(() => document.querySelector('.nav-item[title="Road Trip, Ünïcode"]'));
    await d.shot('library-playlist');
  });

  let exported = '';
  await step('export writes the playlist as M3U8 with media addresses', async () => {
    await page.evaluate(() => {
      window.__exported = null;
      const create = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (blob) => {
        void blob.text().then((t) => (window.__exported = t));
        return create(blob);
      };
    });
    await page.click('[data-action=export-playlist]');
    await d.waitFor(() => typeof window.__exported === 'string');
    exported = await page.evaluate(() => window.__exported);
    const lines = exported.trim().split('\n');
    expect(lines[0] === '#EXTM3U' && lines[1] === '#PLAYLIST:Road Trip, Ünïcode', exported);
    expect(lines.filter((l) => l.startsWith('#EXTINF:')).length === 3, exported);
    expect(lines.filter((l) => !l.startsWith('#')).every((l) => /^https?:\/\/.+\/songs\//.test(l)), exported);
    // The player saves it in the download folder under the playlist's name.
    const saved = join(home, 'profile', 'Downloads', 'Road Trip, Ünïcode.m3u8');
    const deadline = Date.now() + 10_000;
    while (!existsSync(saved) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(existsSync(saved) && readFileSync(saved, 'utf8') === exported, `not saved as ${saved}`);
    await d.waitFor((path) => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(`saved to ${path}`)), saved);
  });

  await step('settings: glass, volume and repeat are stored', async () => {
    await d.nav('settings');
    await page.click('button[data-glass=lite]');
    await d.waitFor(() => document.querySelector('button[data-glass=lite]')?.getAttribute('aria-pressed') === 'true');
    await page.$eval('[data-setting=volume]', (e) => {
      e.value = '35';
      e.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.click('[data-setting=repeat]');
    await d.waitFor(() => document.querySelector('[data-setting=repeat]')?.textContent.trim() === 'all');
    await d.shot('library-settings');
    // The volume is stored once the slider rests.
    await d.waitFor(() => new Promise((r) => window.bridge.getSettings((t) => r(Math.abs(JSON.parse(t).volume - 0.35) < 1e-9))));
  });

  await step('the window is maximised before closing', async () => {
    await page.click('[data-action=maximize]');
    await d.waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'restore');
  });

  await close(d);
  d = await start();
  page = app.page;

  await step('after a restart: likes, playlist, settings and window state are as they were', async () => {
    await d.catalogShown();
    await d.waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'restore');
    expect((await d.navCount('liked songs')) === '1', 'likes');
    await d.nav('liked songs');
    await d.waitFor((id) => document.querySelector(`.song-row[data-id="${id}"]`), songs[0]);
    await d.shot('library-liked');
    await d.nav('Road Trip, Ünïcode');
    await d.waitFor(() => document.querySelectorAll('.song-row').length === 3);
    expect(same(await d.rowIds(), order), `order ${await d.rowIds()}`);
    await d.nav('settings');
    await d.waitFor(() => document.querySelector('button[data-glass=lite]')?.getAttribute('aria-pressed') === 'true');
    expect((await page.$eval('[data-setting=volume]', (e) => e.value)) === '35', 'volume');
    expect((await page.$eval('[data-setting=repeat]', (e) => e.textContent.trim())) === 'all', 'repeat');
    await page.click('[data-action=maximize]');
    await d.waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'maximise');
  });

  await step('an exported playlist comes back on import; unknown songs are reported', async () => {
    const file = join(home, 'trip.m3u8');
    writeFileSync(file, `${exported}#EXTINF:60,Nobody - Not, Here\nhttp://elsewhere.example/songs/missing/gone.mp3\n`);
    const input = await page.$('[data-role=import-file]');
    await input.uploadFile(file);
    await d.waitFor(() => [...document.querySelectorAll('.toast.err')].some((t) => t.textContent.includes('Nobody - Not, Here')));
    await d.waitFor(() => document.querySelectorAll('.nav-item[title="Road Trip, Ünïcode"]').length === 2);
    await d.waitFor(() => document.querySelector('.view')?.dataset.view === 'playlist' && document.querySelectorAll('.song-row').length === 3);
    expect(same(await d.rowIds(), order), `order ${await d.rowIds()}`);
    // Errors stay until read: the "imported" notice, shown after the error one, leaves by itself first.
    await d.waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('imported')));
    await d.waitFor(() => ![...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('imported')));
    expect((await page.$$('.toast.err')).length === 1, 'the error notice left by itself');
    await page.click('.toast.err .toast-close');
    await d.waitFor(() => !document.querySelector('.toast.err'));
  });

  await step('deleting a playlist asks first', async () => {
    await page.click('[data-action=delete-playlist]');
    await page.click('[data-action=confirm-delete]');
    await d.waitFor(() => document.querySelectorAll('.nav-item[title="Road Trip, Ünïcode"]').length === 1);
  });

  await close(d);
  const libraryFile = join(home, 'local', 'sonveyplayer', 'library.json');
  expect(existsSync(libraryFile), `no library at ${libraryFile}`);
  writeFileSync(libraryFile, '{"likes": [1, 2, oops');
  d = await start();
  page = app.page;

  await step('a corrupt library starts with the defaults and the player works', async () => {
    await d.catalogShown();
    expect((await d.navCount('liked songs')) === '0', 'likes survived a corrupt file');
    expect(!(await page.$('.nav-item[title="Road Trip, Ünïcode"]')), 'a playlist survived a corrupt file');
    await d.nav('settings');
    await d.waitFor(() => document.querySelector('button[data-glass=full]')?.getAttribute('aria-pressed') === 'true');
    expect((await page.$eval('[data-setting=repeat]', (e) => e.textContent.trim())) === 'off', 'repeat');
    await d.nav('all songs');
    await d.waitFor(() => document.querySelectorAll('.song-row').length >= 5);
    const first = (await d.rowIds())[0];
    await page.click(`.song-row[data-id="${first}"] .like`);
    await d.waitFor(() => document.querySelector('.nav-item[title="liked songs"] .nav-count')?.textContent.trim() === '1');
    const kept = readdirSync(join(home, 'local', 'sonveyplayer')).filter((f) => f.startsWith('library.corrupt-'));
    expect(kept.length === 1, `corrupt copies: ${kept}`);
  });

  await close(d);
}

await finish('library', main, () => app);
