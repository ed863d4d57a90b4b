#!/usr/bin/env node
// End-to-end run of a listener's everyday flows inside the real player: a query with typing
// errors and one that finds songs by a credit, "play next" and "add to queue" before the rest of
// the list (reordered and kept across a reload), autoplay at the end of the queue, a song missing
// on the media host, an era saved as one job list (and one cancelled), a selection saved from the
// bulk bar, and offline play of a list that holds saved and streamed songs.
//   node daily.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { prepareDemo, readRows, screenshot, startPlayer, startService, startSuite, underNotices } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
let app = null;

/** A title of two plain words of six letters or more whose pair no other title holds. */
function typoSong(rows) {
  const titles = rows.map((r) => (typeof r.title === 'string' ? r.title.trim() : ''));
  const lower = titles.map((t) => t.toLowerCase());
  for (const [i, title] of titles.entries()) {
    const m = /^([A-Za-z]{6,}) ([A-Za-z]{6,})$/.exec(title);
    if (!m || /qorvel/i.test(JSON.stringify(rows[i]))) continue;
    const [a, b] = [m[1].toLowerCase(), m[2].toLowerCase()];
    if (lower.filter((t) => t.includes(a) && t.includes(b)).length !== 1) continue;
    // One letter dropped from the middle of each word: nothing matches exactly any more.
    const drop = (w) => w.slice(0, 3) + w.slice(4);
    return { id: Number(rows[i].id), title, query: `${drop(a)} ${drop(b)}` };
  }
  throw new Error('no title in the demo catalog fits the typo test');
}

async function faults(service, rules) {
  const answer = await fetch(`${service.url}/__faults`, { method: 'POST', body: JSON.stringify(rules) });
  if (!answer.ok) throw new Error(`fault rules refused: ${await answer.text()}`);
}

async function main() {
  const demo = prepareDemo({ repo, work, songs: 240, name: 'demo-240' });
  const rows = readRows(demo);
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-daily-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  app = await startPlayer({ player, service, home });
  cleanups.push(app.stop);
  let page = app.page;
  const errors = [];
  const listen = (p) => {
    p.on('pageerror', (e) => errors.push(String(e)));
    p.on('console', (m) => {
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
  };
  listen(page);
  const waitFor = (fn, ...args) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...args);
  const nav = (title) => page.click(`.sidebar .nav-item[title="${title}"]`);
  const nowTitle = () => page.$eval('.now-title', (e) => e.textContent.trim()).catch(() => '');
  const waitNow = (title) => waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, title);
  const shot = (name) => screenshot(page, shots, name);
  /** Ids and titles of the rows in view, top to bottom; `playable` leaves out rows without audio. */
  const listRows = (playable = false) =>
    page.$$eval('.song-row', (rs, p) => rs
      .filter((r) => !p || !r.classList.contains('no-audio'))
      .sort((a, b) => Number(a.getAttribute('aria-rowindex')) - Number(b.getAttribute('aria-rowindex')))
      .map((r) => ({ id: Number(r.dataset.id), title: r.querySelector('.title').textContent.trim() })), playable);
  const pick = async (label) => {
    await waitFor((l) => [...document.querySelectorAll('.menu button')].some((b) => b.textContent.trim() === l), label);
    await page.evaluate((l) => [...document.querySelectorAll('.menu button')].find((b) => b.textContent.trim() === l).click(), label);
  };
  const rowMenu = async (id, label) => {
    const box = await (await page.$(`.song-row[data-id="${id}"]`)).boundingBox();
    await page.mouse.click(box.x + 30, box.y + box.height / 2, { button: 'right' });
    await pick(label);
  };
  const clickRow = (id, mods = {}) =>
    page.evaluate((i, m) => document.querySelector(`.song-row[data-id="${i}"]`).dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: !!m.ctrl })), id, mods);
  const openEra = async (n) => {
    await nav('eras');
    await page.waitForSelector('.era-grid .era-card');
    const name = await page.$eval(`.era-grid .era-card:nth-child(${n}) .era-name`, (e) => e.textContent.trim());
    await page.$eval(`.era-grid .era-card:nth-child(${n})`, (card) => card.click());
    await waitFor((t) => document.querySelector('.view-title')?.textContent.trim() === t, name).catch(async (e) => {
      throw new Error(`${e.message}: era "${name}", the view shows "${await page.$eval('.view-title', (v) => v.textContent).catch(() => 'nothing')}"`);
    });
    await page.waitForSelector('.song-row');
    return name;
  };
  const search = async (text) => {
    await page.click('.search-field input', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.type('.search-field input', text, { delay: 10 });
  };
  const queued = () => page.$$eval('.queue-item.queued .queue-text > div:first-child', (d) => d.map((x) => x.textContent.trim()));
  const toastsWith = (text) => page.$$eval('.toast', (ts, t) => ts.filter((x) => x.textContent.includes(t)).length, text);

  await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.replace(/\D/g, '')) > 0);

  await step('a query with a typing error in each word finds its song first', async () => {
    const song = typoSong(rows);
    await search(song.query);
    await waitFor((id) => document.querySelector('.song-row[aria-rowindex="1"]')?.dataset.id === String(id), song.id);
    expect((await page.$eval('[data-role=top-result]', (e) => e.dataset.id)) === String(song.id), 'the top result is the song');
    expect((await page.$$('.song-row[aria-rowindex="1"] .title mark')).length > 0, 'the near words are marked');
    await page.mouse.move(5, 400);
    await shot('daily-search-typo');
  });

  await step('a song found through its credits says why', async () => {
    await search('yuki tan');
    await waitFor(() => [...document.querySelectorAll('.song-row [data-role=why]')].some((e) => e.textContent === 'produced by Yuki Tan'));
    await waitFor(() => document.querySelector('[data-section=credits]')?.textContent.includes('Yuki Tan'));
    await page.keyboard.press('Escape');
  });

  let eraOrder = [];
  await step('"play next" and "add to queue" play before the rest of the list', async () => {
    await openEra(1);
    eraOrder = await listRows(true);
    await page.click('.view-actions .pill.primary');
    await waitNow(eraOrder[0].title);
    await openEra(2);
    const [x, y, z] = await listRows(true);
    await rowMenu(x.id, 'play next');
    await rowMenu(y.id, 'play next');
    await rowMenu(z.id, 'add to queue');
    if (!(await page.$('.queue-panel'))) await page.click('[data-action=queue]');
    await page.waitForSelector('.queue-panel .queue-item.queued');
    const want = [y.title, x.title, z.title];
    expect(JSON.stringify(await queued()) === JSON.stringify(want), `next up ${JSON.stringify(await queued())}, expected ${JSON.stringify(want)}`);
    await page.mouse.move(5, 400);
    await shot('daily-queue');
    // Alt+↓ on the first queued song moves it down one; Delete removes the entry in focus.
    await page.focus('.queue-item.queued[data-index]');
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.up('Alt');
    await waitFor((w) => JSON.stringify([...document.querySelectorAll('.queue-item.queued .queue-text > div:first-child')].map((d) => d.textContent.trim())) === w, JSON.stringify([x.title, y.title, z.title]))
      .catch(async (e) => {
        throw new Error(`${e.message}: next up ${JSON.stringify(await queued())}, focus on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`);
      });
    // The moved song keeps the focus.
    await waitFor((t) => document.activeElement?.querySelector('.queue-text > div')?.textContent.trim() === t, y.title);
    await page.keyboard.press('Delete');
    await waitFor((w) => JSON.stringify([...document.querySelectorAll('.queue-item.queued .queue-text > div:first-child')].map((d) => d.textContent.trim())) === w, JSON.stringify([x.title, z.title]))
      .catch(async (e) => {
        throw new Error(`${e.message}: next up ${JSON.stringify(await queued())}, focus on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 160))}`);
      });
    await rowMenu(y.id, 'play next');
    // Laid over the list, the panel gives way to the press on the row.
    if (!(await page.$('.queue-panel'))) await page.click('[data-action=queue]');
    await waitFor(() => document.querySelectorAll('.queue-item.queued').length === 3);
  });

  await step('"next up" survives a reload', async () => {
    const before = await queued();
    await page.reload();
    await waitFor(() => !!document.querySelector('.now-title'));
    if (!(await page.$('.queue-panel'))) await page.click('[data-action=queue]');
    await page.waitForSelector('.queue-panel .queue-item.queued');
    expect(JSON.stringify(await queued()) === JSON.stringify(before), `after the reload ${JSON.stringify(await queued())}, before ${JSON.stringify(before)}`);
    const played = [];
    for (let i = 0; i < 4; i++) {
      const was = await nowTitle();
      await page.click('[data-action=next]');
      await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() !== t, was);
      played.push(await nowTitle());
    }
    const want = [...before, eraOrder[1].title];
    expect(JSON.stringify(played) === JSON.stringify(want), `played ${JSON.stringify(played)}, expected ${JSON.stringify(want)}`);
  });

  await step('"next" at the end of the queue goes on with the same era', async () => {
    const era = await openEra(3);
    // A song alone in the queue, from the era's list.
    const last = (await listRows(true))[2];
    await rowMenu(last.id, 'play');
    await waitNow(last.title);
    await page.click('[data-action=next]');
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() !== t, last.title);
    const eraSongs = new Set(rows.filter((r) => typeof r.era === 'string' && r.era.trim() === era).map((r) => String(r.title).trim()));
    expect(eraSongs.has(await nowTitle()), `"${await nowTitle()}" is not of ${era}`);
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
  });

  await step('a song the host lacks gives one notice and its row says it has no audio', async () => {
    await openEra(4);
    const [first] = await listRows(true);
    const path = rows.find((r) => Number(r.id) === first.id).song_path.replace(/^\/+|\/+$/g, '');
    // As the host's own 404 does, the answer lets the page read it.
    await faults(service, [{ host: 'media', path: `/${path}`, status: 404, headers: { 'Access-Control-Allow-Origin': '*' } }]);
    // Earlier notices closed, so this song's does not merge into them.
    await page.$$eval('.toast .toast-close', (bs) => bs.forEach((b) => b.click()));
    await rowMenu(first.id, 'play');
    await waitFor((id) => document.querySelector(`.song-row[data-id="${id}"]`)?.classList.contains('no-audio'), first.id).catch(async (e) => {
      const status = await page.evaluate((u) => new Promise((r) => { const x = new XMLHttpRequest(); x.open('HEAD', u); x.onload = () => r(x.status); x.onerror = () => r(-1); x.send(); }), `${service.media}/songs/${path}`);
      throw new Error(`${e.message}: now "${await nowTitle()}", path ${path} answers ${status}, notices ${JSON.stringify(await page.$$eval('.toast', (ts) => ts.map((t) => t.textContent)))}`);
    });
    await waitFor((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(t)), first.title);
    await page.mouse.move(5, 400);
    await shot('daily-notice');
    const covered = await underNotices(page);
    expect(covered.length === 0, `the notice covers ${covered.join(', ')}`);
    // Alone in the queue, the song stops the player; its failure was told once.
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    expect((await toastsWith(first.title)) === 1, `${await toastsWith(first.title)} notices for "${first.title}"`);
    expect((await toastsWith('could not be played')) === 0, 'no second notice for the same song');
    await faults(service, []);
  });

  await step('an era is saved as one job list, with its progress in downloads', async () => {
    const era = await openEra(5);
    const count = Number((await page.$eval('[data-action=download-list]', (b) => b.textContent)).replace(/\D/g, ''));
    expect(count > 3, `${count} songs to save in ${era}`);
    await page.click('[data-action=download-list]');
    await nav('downloads');
    await page.waitForSelector('[data-role=bulk-downloads]');
    await waitFor(() => document.querySelector('[data-role=bulk-downloads]')?.dataset.state === 'done');
    const line = await page.$eval('[data-role=bulk-line]', (e) => e.textContent);
    const saved = Number(/saved (\d+)/.exec(line)?.[1]);
    const failed = Number(/(\d+) failed/.exec(line)?.[1] ?? 0);
    expect(saved > 0 && saved + failed === count, `"${line}" for ${count} songs`);
    await waitFor((n) => document.querySelector('.nav-item[title="downloads"] .nav-count')?.textContent.trim() === String(n), saved);
    await openEra(5);
    // What failed may be tried again; nothing else is left to save.
    const left = await page.$eval('[data-action=download-list]', (b) => (b.disabled ? 0 : Number(b.textContent.replace(/\D/g, ''))));
    expect(left === failed, `${left} songs left to save, ${failed} failed`);
  });

  await step('a job list can be cancelled', async () => {
    await faults(service, [{ host: 'media', path: '', rate: 100000 }]);
    await openEra(6);
    await page.click('[data-action=download-list]');
    await nav('downloads');
    await waitFor(() => /saving \d+ of/.test(document.querySelector('[data-role=bulk-line]')?.textContent ?? ''));
    await page.mouse.move(5, 400);
    await shot('daily-bulk-download');
    await page.click('[data-action=cancel-bulk]');
    await waitFor(() => document.querySelector('[data-role=bulk-downloads]')?.dataset.state === 'done', undefined);
    const line = await page.$eval('[data-role=bulk-line]', (e) => e.textContent);
    expect(/cancelled/.test(line), `after the cancel: "${line}"`);
    await faults(service, []);
  });

  let offlineEra = [];
  await step('selected songs are saved from the bulk bar', async () => {
    await openEra(7);
    // Songs whose files the host has and that play: saved ones must play offline.
    const onHost = new Set(rows.filter((r) => typeof r.song_path === 'string' && /\.mp3\/?$/i.test(r.song_path) &&
      existsSync(join(demo, 'media', 'songs', r.song_path.replace(/^\/+|\/+$/g, '')))).map((r) => Number(r.id)));
    offlineEra = (await listRows(true)).filter((r) => onHost.has(r.id));
    expect(offlineEra.length >= 4, `${offlineEra.length} songs of the era to play`);
    await clickRow(offlineEra[1].id);
    await clickRow(offlineEra[3].id, { ctrl: true });
    await page.waitForSelector('[data-bulk=download]').catch(async (e) => {
      throw new Error(`${e.message}: selected ${await page.$$eval('.song-row.selected', (r) => r.length)}, bulk bar ${await page.$eval('.bulk-bar', (b) => b.outerHTML.slice(0, 300)).catch(() => 'none')}`);
    });
    await page.click('[data-bulk=download]');
    for (const r of [offlineEra[1], offlineEra[3]]) {
      await waitFor((id) => document.querySelector(`.song-row[data-id="${id}"] .dl-button`)?.dataset.dl === 'saved', r.id).catch(async (e) => {
        const state = await page.evaluate((id) => document.querySelector(`.song-row[data-id="${id}"] .dl-button`)?.outerHTML.slice(0, 200), r.id);
        throw new Error(`${e.message}: ${state}; notices ${JSON.stringify(await page.$$eval('.toast', (ts) => ts.map((t) => t.textContent)))}`);
      });
    }
    await page.keyboard.press('Escape');
  });

  await step('offline, play and next go to the saved songs only, with one notice', async () => {
    await page.click(`.song-row[data-id="${offlineEra[0].id}"] .row-play`);
    await waitNow(offlineEra[0].title);
    await page.click('.play-button');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    await service.stop();
    await nav('settings');
    await page.waitForSelector('[data-action=refresh-catalog]:not([disabled])');
    await page.$eval('[data-action=refresh-catalog]', (b) => b.click());
    await page.waitForSelector('.offline-banner', { timeout: 20_000 });
    await page.click('[data-action=next]');
    await waitNow(offlineEra[1].title);
    await page.click('[data-action=next]');
    await waitNow(offlineEra[3].title);
    expect((await toastsWith('streamed songs are skipped while offline')) === 1, 'one notice about the skipped songs');
    // The saved song plays from the disk.
    await waitFor(() => Number(document.querySelector('[data-role=elapsed]')?.textContent.split(':').pop()) >= 1);

    // The era's list shows what can play, the switch on by itself with its note; play starts there.
    await openEra(7);
    await waitFor(() => document.querySelector('[data-chip=saved-only]')?.getAttribute('aria-pressed') === 'true');
    expect(!!(await page.$('[data-role=saved-only-note]')), 'the note says why');
    const shown = await listRows();
    expect(JSON.stringify(shown.map((r) => r.id)) === JSON.stringify([offlineEra[1].id, offlineEra[3].id]), `offline the era lists ${JSON.stringify(shown)}`);
    await page.click('.view-actions .pill.primary');
    await waitNow(offlineEra[1].title);
    await page.mouse.move(5, 400);
    await shot('daily-offline-list');
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
}

await finish('daily', main, () => app);
