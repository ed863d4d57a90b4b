#!/usr/bin/env node
// End-to-end run of the listener's own music inside the real player: a folder added through the
// settings, its songs under "your music" (songs, albums, artists), one played from the disk, found
// by the search beside catalog songs, liked, and gone again when the folder is removed.
//   node local.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, prepareDemo, startPlayer, startService, screenshot } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
let app = null;

/** A short tagged song made by ffmpeg; `cover` embeds a picture. */
function makeSong(file, tags, cover) {
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=20'];
  if (cover) args.push('-i', cover, '-map', '0:a', '-map', '1:v', '-c:v', 'copy', '-disposition:v', 'attached_pic', '-id3v2_version', '3');
  for (const [key, value] of Object.entries(tags)) args.push('-metadata', `${key}=${value}`);
  args.push(file);
  execFileSync('ffmpeg', args);
}

async function main() {
  const demo = prepareDemo({ repo, work });
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-local-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const music = join(home, 'My Music');
  mkdirSync(join(music, 'Harbour Lights'), { recursive: true });
  mkdirSync(join(music, 'loose'), { recursive: true });
  const cover = join(home, 'cover.jpg');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0x2a7fbf:s=300x300', '-frames:v', '1', cover]);
  makeSong(join(music, 'Harbour Lights', '01 Morning.mp3'), { title: 'Morning Glasswork', artist: 'Lior Vance', album: 'Harbour Lights', track: '1/2' }, cover);
  makeSong(join(music, 'Harbour Lights', '02 Evening.mp3'), { title: 'Evening Tide', artist: 'Lior Vance', album: 'Harbour Lights', track: '2/2' }, cover);
  makeSong(join(music, 'loose', 'Field Notes.flac'), { title: 'Field Notes', artist: 'Ada Quill', album: 'Sketches' });
  makeSong(join(music, 'loose', 'untagged take.ogg'), {});

  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  app = await startPlayer({ player, service, home, env: { SONVEY_PICK_FOLDER: music } });
  cleanups.push(app.stop);
  const page = app.page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const nav = (title) => page.click(`.nav-item[title="${title}"]`);
  const navCount = (title) => page.$eval(`.nav-item[title="${title}"] .nav-count`, (e) => e.textContent.trim()).catch(() => null);
  const rowTitles = () =>
    page.$$eval('.song-row', (rs) => rs.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map((r) => r.querySelector('.title').textContent.trim()));
  const shot = (name) => screenshot(page, shots, name);

  await step('without folders, "your music" offers to add one', async () => {
    await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.replace(/\D/g, '')) > 0);
    await nav('your music');
    await page.waitForSelector('.local-empty [data-action=add-folder]');
  });

  await step('adding a folder in the settings lists it and scans it', async () => {
    await nav('settings');
    await page.click('[data-section=local] [data-action=add-folder]');
    await waitFor((m) => [...document.querySelectorAll('[data-section=local] [data-role=folders] li')].some((li) => li.textContent.includes(m)), music);
    await waitFor(() => document.querySelector('.nav-item[title="your music"] .nav-count')?.textContent.trim() === '4');
    await waitFor(() => document.querySelector('[data-section=local] [data-role=scan-line]')?.textContent.includes('4 songs'));
    await page.$eval('[data-section=local]', (e) => e.scrollIntoView());
    await shot('local-settings');
  });

  await step('"your music" lists the songs in album and track order with their details', async () => {
    await nav('your music');
    await waitFor(() => document.querySelectorAll('.song-row').length === 4);
    const titles = await rowTitles();
    // No album first, then albums by name, each by track.
    expect(JSON.stringify(titles) === JSON.stringify(['untagged take', 'Morning Glasswork', 'Evening Tide', 'Field Notes']), `order ${titles}`);
    const head = await page.$eval('.table-head', (e) => e.textContent);
    expect(head.includes('album') && head.includes('track') && head.includes('added'), `header ${head}`);
    const untagged = await page.$eval('.song-row .c-author', (e) => e.textContent.trim());
    expect(untagged === 'unknown artist', `untagged author ${untagged}`);
    expect((await navCount('all songs')) !== '4', 'the catalog count leaves local songs out');
    await shot('local-songs');
  });

  await step('albums and artists group the songs, with the covers found in the files', async () => {
    await page.click('[data-tab=albums]');
    await waitFor(() => document.querySelectorAll('[data-role=local-groups] .local-card').length === 3);
    const names = await page.$$eval('[data-role=local-groups] .era-name', (es) => es.map((e) => e.textContent.trim()));
    expect(JSON.stringify(names) === JSON.stringify(['Harbour Lights', 'Sketches', 'no album']), `albums ${names}`);
    await waitFor(() => {
      const img = document.querySelector('[data-group="Harbour Lights"] img.cover');
      return img && img.complete && img.naturalWidth === 300 && img.src.startsWith('zk://app/__localart/');
    });
    await shot('local-albums');
    await page.click('[data-group="Harbour Lights"]');
    await waitFor(() => document.querySelectorAll('.song-row').length === 2 && document.querySelector('.view-title')?.textContent === 'Harbour Lights');
    await page.click('[data-tab=artists]');
    await waitFor(() => document.querySelectorAll('[data-role=local-groups] .local-card').length === 3);
    await shot('local-artists');
  });

  await step('a local song plays from the disk and seeks in it', async () => {
    await page.click('[data-tab=songs]');
    await waitFor(() => document.querySelectorAll('.song-row').length === 4);
    const id = await page.$$eval('.song-row', (rs) => rs.find((r) => r.textContent.includes('Evening Tide')).dataset.id);
    await page.click(`.song-row[data-id="${id}"] .row-play`);
    // The file is only on the disk: time passing in the player means it is read from there.
    const elapsed = () => Number(document.querySelector('[data-role=elapsed]')?.textContent.split(':').pop());
    await waitFor((e) => document.querySelector('.player-bar')?.textContent.includes('Evening Tide') && new Function(`return (${e})()`)() >= 2, elapsed.toString());
    const box = await (await page.$('.seek-track')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    await waitFor((e) => new Function(`return (${e})()`)() >= 14, elapsed.toString());
  });

  await step('the search finds local songs by title, artist and album beside catalog songs', async () => {
    for (const query of ['glasswork', 'ada quill', 'harbour lights']) {
      await page.click('.search-field input');
      await page.$eval('.search-field input', (e) => (e.value = ''));
      await page.type('.search-field input', query);
      await waitFor((q) => document.querySelector('[data-view=search]') && [...document.querySelectorAll('.song-row')].some((r) => Number(r.dataset.id) < 0), query);
    }
    await shot('local-search');
    await page.keyboard.press('Escape');
  });

  await step('a local song can be liked', async () => {
    await nav('your music');
    await waitFor(() => document.querySelectorAll('.song-row').length === 4);
    const id = await page.$$eval('.song-row', (rs) => rs.find((r) => r.textContent.includes('Field Notes')).dataset.id);
    await page.click(`.song-row[data-id="${id}"] .like`);
    await waitFor(() => document.querySelector('.nav-item[title="liked songs"] .nav-count')?.textContent.trim() === '1');
  });

  await step('removing the folder takes its songs away', async () => {
    await nav('settings');
    await page.click('[data-section=local] [data-action=remove-folder]');
    await waitFor(() => document.querySelector('[data-section=local] [data-role=no-folders]'));
    await waitFor(() => (document.querySelector('.nav-item[title="your music"] .nav-count')?.textContent.trim() ?? '0') === '0');
    await nav('your music');
    await page.waitForSelector('.local-empty');
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
}

await finish('local', main, () => app);
