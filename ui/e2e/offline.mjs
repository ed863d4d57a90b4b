#!/usr/bin/env node
// End-to-end run of taking the catalog offline inside the real player: every song's lyrics
// downloaded from the settings, a song saved from its row with its progress and saved mark, a
// failed download that says why, the downloads view, the saved song playing with the catalog
// service stopped, and its removal together with its file.
//   node offline.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, prepareDemo, readRows, startPlayer, startService, screenshot } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
let app = null;

const BANNED = /qorvel/i;

function hasLyrics(row) {
  return typeof row.lyrics === 'string' && row.lyrics.trim() !== '' && !BANNED.test(`${row.title ?? ''} ${row.author ?? ''}`);
}

async function faults(service, rules) {
  const answer = await fetch(`${service.url}/__faults`, { method: 'POST', body: JSON.stringify(rules) });
  if (!answer.ok) throw new Error(`fault rules refused: ${await answer.text()}`);
}

async function main() {
  const demo = prepareDemo({ repo, work });
  const rows = readRows(demo);
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-offline-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const saved = join(home, 'Saved Songs');
  const lyricsDir = join(home, 'local', 'sonveyplayer', 'lyrics');

  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  app = await startPlayer({ player, service, home, env: { SONVEY_PICK_FOLDER: saved } });
  cleanups.push(app.stop);
  const page = app.page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const nav = (title) => page.click(`.nav-item[title="${title}"]`);
  const toastTexts = () => page.$$eval('.toast', (ts) => ts.map((t) => t.textContent));
  const shot = (name) => screenshot(page, shots, name);
  // Notes every state a selector passes through, so a short-lived one is not missed between polls.
  const watch = (name, selector, read) =>
    page.evaluate(
      (name, selector, read) => {
        const seen = (window.__seen ??= {})[name] = [];
        const look = () => {
          for (const e of document.querySelectorAll(selector)) {
            const value = new Function('e', `return (${read})(e)`)(e);
            if (value != null && seen[seen.length - 1] !== value) seen.push(value);
          }
        };
        new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        look();
      },
      name,
      selector,
      read.toString(),
    );
  const seen = (name) => page.evaluate((name) => window.__seen?.[name] ?? [], name);

  await step('the lyrics card downloads every song\'s lyrics with progress', async () => {
    await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.replace(/\D/g, '')) > 0);
    await nav('settings');
    await page.waitForSelector('[data-section=lyrics] [data-action=download-lyrics]');
    await page.$eval('[data-section=lyrics]', (e) => e.scrollIntoView());
    await watch('lyrics', '[data-section=lyrics] [data-role=lyrics-progress]', (e) => e.getAttribute('aria-valuenow') ?? 'busy');
    await page.click('[data-section=lyrics] [data-action=download-lyrics]');
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('lyrics refreshed for')));
    const expected = rows.filter(hasLyrics).length;
    const toast = (await toastTexts()).find((t) => t.includes('lyrics refreshed for'));
    expect(toast.includes(`lyrics refreshed for ${expected.toLocaleString('en-US')} songs`), `toast "${toast}", expected ${expected}`);
    const progress = await seen('lyrics');
    expect(progress.length >= 2, `progress seen: ${progress.join(', ')}`);
    await waitFor((n) => document.querySelector('[data-section=lyrics] [data-role=lyrics-line]')?.textContent.startsWith(`${n} songs saved · last refreshed`), expected.toLocaleString('en-US'));
    const files = readdirSync(lyricsDir);
    const json = files.filter((f) => /^\d+\.json$/.test(f)).length;
    const lrc = files.filter((f) => /^\d+\.lrc$/.test(f)).length;
    const index = JSON.parse(readFileSync(join(lyricsDir, 'index.json'), 'utf8'));
    expect(json === expected && lrc === expected && index.count === expected, `files ${json} json, ${lrc} lrc, index ${index.count}, expected ${expected}`);
    await page.mouse.move(5, 300);
    await shot('lyrics-settings');
  });

  await step('the downloads card chooses the folder songs are saved to', async () => {
    await page.$eval('[data-section=downloads]', (e) => e.scrollIntoView());
    await page.click('[data-section=downloads] [data-action=choose-folder]');
    await waitFor((dir) => document.querySelector('[data-section=downloads] [data-role=download-folder]')?.textContent === dir, saved);
    await shot('download-settings');
  });

  // A song with an MP3 file and lyrics, found by the search and saved from its row.
  const onHost = (r) => typeof r.song_path === 'string' && existsSync(join(demo, 'media', 'songs', r.song_path.replace(/^\/+|\/+$/g, '')));
  const song = rows.find((r) => hasLyrics(r) && onHost(r) && /\.mp3\/?$/i.test(r.song_path) && /^[A-Za-z ]+$/.test(r.title) && r.author === 'Zephra');
  const id = Number(song.id);
  const rowButton = `.song-row[data-id="${id}"] .dl-button`;

  await step('a song saved from its row shows progress, then its saved mark', async () => {
    await page.click('.search-field input');
    await page.type('.search-field input', song.title);
    await page.waitForSelector(rowButton);
    // A slow link, so the ring has time to fill.
    await faults(service, [{ host: 'media', path: '', rate: 300000, times: 1 }]);
    await watch('ring', rowButton, (e) => e.dataset.dl + ':' + (e.getAttribute('aria-label').match(/\d+%/)?.[0] ?? ''));
    await page.click(rowButton);
    await waitFor((sel) => document.querySelector(sel)?.dataset.dl === 'saved', rowButton);
    const states = await seen('ring');
    expect(states.some((s) => /^running:\d+%$/.test(s) && s !== 'running:100%'), `the ring showed no progress: ${states.join(', ')}`);
    await waitFor((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(`saved ${t}`)), song.title);
    const file = join(saved, `Zephra - ${song.title}.mp3`);
    expect(existsSync(file), `no file at ${file}: ${readdirSync(saved).join(', ')}`);
    // Tagged for other players: title, artist, album and the song's lyrics, read back by ffprobe.
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags', '-of', 'json', file], { encoding: 'utf8' }));
    const tags = Object.fromEntries(Object.entries(probe.format?.tags ?? {}).map(([k, v]) => [k.toLowerCase(), v]));
    const lyricsTag = Object.keys(tags).find((k) => k.startsWith('lyrics'));
    expect(tags.title === song.title && tags.artist === 'Zephra' && tags.album === song.era, `tags ${JSON.stringify(tags).slice(0, 300)}`);
    expect(lyricsTag && tags[lyricsTag].includes(song.lyrics.trim().split('\n')[0].trim()), `lyrics tag ${lyricsTag}`);
    await waitFor(() => document.querySelector('.nav-item[title="downloads"] .nav-count')?.textContent.trim() === '1');
    await page.keyboard.press('Escape');
  });

  await step('a download that fails says why', async () => {
    const other = rows.find((r) => Number(r.id) !== id && onHost(r) && /^[A-Za-z ]+$/.test(r.title) && r.title !== song.title);
    await page.click('.search-field input');
    await page.$eval('.search-field input', (e) => (e.value = ''));
    await page.type('.search-field input', other.title);
    const button = `.song-row[data-id="${other.id}"] .dl-button`;
    await page.waitForSelector(button);
    await faults(service, [{ host: 'media', path: '', status: 404, times: 1 }]);
    await page.click(button);
    await waitFor((sel) => document.querySelector(sel)?.dataset.dl === 'failed', button);
    const label = await page.$eval(button, (e) => e.getAttribute('title'));
    expect(/download failed: .*404/.test(label), `failed button says "${label}"`);
    const toast = (await toastTexts()).find((t) => t.includes('download failed'));
    expect(toast && toast.includes('404'), `toast ${toast}`);
    await page.keyboard.press('Escape');
  });

  await step('the downloads view lists the saved song with its size and date', async () => {
    await nav('downloads');
    await page.waitForSelector(`.dl-row[data-id="${id}"]`);
    const summary = await page.$eval('[data-role=downloads-summary]', (e) => e.textContent);
    expect(/^1 song · \d/.test(summary), `summary ${summary}`);
    const size = await page.$eval(`.dl-row[data-id="${id}"] .dl-size`, (e) => e.textContent);
    expect(/\d(\.\d)? (KB|MB)$/.test(size), `size ${size}`);
    await page.mouse.move(5, 300);
    await shot('downloads-view');
  });

  await step('with the catalog service stopped, the saved song plays from the disk', async () => {
    await service.stop();
    await page.click(`.dl-row[data-id="${id}"] .dl-play`);
    const elapsed = () => Number(document.querySelector('[data-role=elapsed]')?.textContent.split(':').pop());
    await waitFor((t, e) => document.querySelector('.player-bar')?.textContent.includes(t) && new Function(`return (${e})()`)() >= 2, song.title, elapsed.toString());
  });

  await step('removing the song with its file deletes the file and the entry', async () => {
    await page.click(`.dl-row[data-id="${id}"] [data-action=remove]`);
    const deleteFile = await page.$eval(`.dl-row[data-id="${id}"] [data-role=delete-file]`, (e) => e.checked);
    expect(deleteFile, '"also delete the file" starts ticked');
    await page.click(`.dl-row[data-id="${id}"] [data-action=confirm-remove]`);
    await page.waitForSelector('[data-role=no-downloads]');
    await waitFor(() => (document.querySelector('.nav-item[title="downloads"] .nav-count')?.textContent.trim() ?? '0') === '0');
    const left = readdirSync(saved);
    expect(left.length === 0, `files left in the download folder: ${left.join(', ')}`);
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
}

await finish('offline', main, () => app);
