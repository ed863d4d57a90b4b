#!/usr/bin/env node
// The player by keyboard at its smallest window: a home shelf and an era list are one Tab stop
// each with their own keys, the seek bar is a slider of its own,
// the player bar is a few Tab presses away, Shift+Tab goes round every region, "?" lists the keys;
// then the smaller things around the player: the seek bar's time under the pointer, a refused
// playlist name, the now-playing view, and the compact player, which goes back to the window it
// was and is what a close while compact does not store.
//   node keyboard.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, startSuite, prepareDemo, startPlayer, startService, screenshot, underNotices } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const GEOMETRY = [40, 30, 1140, 680];

let app = null;

async function main() {
  const demo = prepareDemo({ repo, work });
  const service = await startService({ repo, data: demo });
  cleanups.push(() => service.stop());
  const home = mkdtempSync(join(tmpdir(), 'sonvey-keyboard-'));
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  const libraryFile = join(home, 'local', 'sonveyplayer', 'library.json');
  mkdirSync(join(home, 'local', 'sonveyplayer'), { recursive: true });
  writeFileSync(libraryFile, JSON.stringify({ settings: { windowGeometry: GEOMETRY }, playlists: [] }));
  mkdirSync(shots, { recursive: true });

  app = await startPlayer({ player, service, home });
  cleanups.push(app.stop);
  const { page } = app;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, arg, timeout = 30_000) => page.waitForFunction(fn, { timeout, polling: 'raf' }, arg);
  const press = (k) => page.keyboard.press(k);
  const chord = async (mod, k) => {
    await page.keyboard.down(mod);
    await page.keyboard.press(k);
    await page.keyboard.up(mod);
  };
  /** Where the focus is: the region it is in and what it is. */
  const focus = () => page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return { region: 'document', what: '' };
    const region = el.closest('.titlebar') ? 'titlebar' : el.closest('.sidebar') ? 'sidebar' : el.closest('.player-bar') ? 'player' : el.closest('.right-panel') ? 'panel' : el.closest('.main') ? 'main' : 'other';
    return { region, what: el.className || el.tagName, list: el.classList.contains('table-scroll') };
  });
  const selected = () => page.$$eval('.song-row[aria-selected="true"]', (rs) => rs.map((r) => Number(r.getAttribute('aria-rowindex'))).sort((a, b) => a - b));
  const cursorRow = () => page.$eval('.song-row.cursor', (r) => Number(r.getAttribute('aria-rowindex'))).catch(() => 0);
  const placeOfWindow = () => page.evaluate(() => [screenX, screenY, outerWidth, outerHeight]);

  await step('the catalog shows at the smallest window', async () => {
    await page.waitForSelector('.home-hero .hero-title', { timeout: 30_000 });
    const size = await page.evaluate(() => [innerWidth, innerHeight]);
    expect(Math.abs(size[0] - GEOMETRY[2]) <= 2 && Math.abs(size[1] - GEOMETRY[3]) <= 2, `the page is ${size.join('×')}`);
  });

  await step('a home shelf is one Tab stop that the arrows walk', async () => {
    const inShelf = () => page.evaluate(() => {
      const el = document.activeElement;
      const card = el?.closest('[data-shelf=recent] [data-rove]');
      return card ? { card: [...card.parentElement.children].indexOf(card), what: el.className } : null;
    });
    await page.focus('[data-shelf=recent] .shelf-head button');
    await press('Tab');
    expect(JSON.stringify(await inShelf()) === '{"card":0,"what":"card-play"}', `Tab went to ${JSON.stringify(await inShelf())}`);
    await press('ArrowRight');
    await press('ArrowRight');
    await press('ArrowDown');
    const there = await inShelf();
    expect(there?.card === 2 && there.what.includes('song-card-title'), `the arrows went to ${JSON.stringify(there)}`);
    await press('Tab');
    expect((await inShelf()) === null && (await page.evaluate(() => !!document.activeElement?.closest('.shelf'))), 'Tab leaves the shelf for the next one');
    await chord('Shift', 'Tab');
    expect(JSON.stringify(await inShelf()) === JSON.stringify(there), `Shift+Tab comes back to where the arrows left: ${JSON.stringify(await inShelf())}`);
  });

  await step('the eras are one Tab stop, a grid the arrows walk by line', async () => {
    await page.click('.nav-item[title="eras"]');
    await page.waitForSelector('.era-grid .era-card');
    const at = () => page.evaluate(() => [...document.querySelectorAll('.era-grid .era-card')].indexOf(document.activeElement));
    const columns = await page.$$eval('.era-grid .era-card', (cs) => cs.filter((c) => c.offsetTop === cs[0].offsetTop).length);
    await page.focus('.era-grid .era-card');
    await press('ArrowRight');
    await press('ArrowDown');
    expect((await at()) === 1 + columns, `on card ${await at()} of a grid ${columns} wide`);
    await press('Tab');
    expect((await at()) === -1, 'Tab leaves the grid');
    await chord('Shift', 'Tab');
    expect((await at()) === 1 + columns, `Shift+Tab comes back to card ${await at()}`);
    await press('Home');
    await press('Enter');
    await page.waitForSelector('.song-row');
  });

  await step('an era list is one Tab stop; the player bar is under 10 Tab presses away', async () => {
    // Into the list from the era's header, as a listener coming down the page would.
    await page.focus('.view-actions .pill.primary');
    let presses = 0;
    while (!(await focus()).list && presses < 30) {
      await press('Tab');
      presses++;
    }
    expect((await focus()).list, 'Tab reaches the list');
    let toBar = 0;
    for (; toBar < 10 && (await focus()).region !== 'player'; toBar++) await press('Tab');
    expect((await focus()).region === 'player', `the player bar is not reached in ${toBar} presses`);
    log(`    player bar after ${toBar} Tab presses from the list`);
    expect(toBar < 10, `${toBar} presses`);
  });

  await step('the list keys move, select, and Escape clears', async () => {
    await page.focus('.table-scroll');
    // Coming in, the keys start on the first row; nothing is selected yet.
    await waitFor(() => document.querySelector('.song-row.cursor')?.getAttribute('aria-rowindex') === '1');
    expect((await selected()).length === 0, 'nothing selected by coming in');
    await press('ArrowDown');
    await press('ArrowDown');
    await waitFor(() => document.querySelector('.song-row.cursor')?.getAttribute('aria-rowindex') === '3');
    expect(JSON.stringify(await selected()) === '[3]', `selected ${await selected()}`);
    await chord('Shift', 'ArrowDown');
    await chord('Shift', 'ArrowDown');
    await waitFor(() => document.querySelectorAll('.song-row[aria-selected="true"]').length === 3);
    expect(JSON.stringify(await selected()) === '[3,4,5]', `a range: ${await selected()}`);
    // Ctrl moves the cursor alone; Ctrl+Space adds its row.
    await chord('Control', 'ArrowDown');
    await chord('Control', 'ArrowDown');
    expect((await cursorRow()) === 7, `the cursor is on ${await cursorRow()}`);
    await chord('Control', ' ');
    await waitFor(() => document.querySelectorAll('.song-row[aria-selected="true"]').length === 4);
    expect(JSON.stringify(await selected()) === '[3,4,5,7]', `added: ${await selected()}`);
    await press('End');
    const count = Number(await page.$eval('.song-table', (t) => t.getAttribute('aria-rowcount')));
    await waitFor((n) => document.querySelector('.song-row.cursor')?.getAttribute('aria-rowindex') === String(n), count);
    await press('Home');
    await waitFor(() => document.querySelector('.song-row.cursor')?.getAttribute('aria-rowindex') === '1');
    await chord('Control', 'a');
    await waitFor(() => document.querySelector('.bulk-count')?.textContent.startsWith(`${document.querySelector('.song-table').getAttribute('aria-rowcount')} selected`));
    await press('Escape');
    await waitFor(() => document.querySelectorAll('.song-row[aria-selected="true"]').length === 0);
    expect((await focus()).list, 'the focus stays in the list');
  });

  await step('the menu key and Shift+F10 open the row menu; Enter plays', async () => {
    await press('ArrowDown');
    await press('ArrowDown');
    const row = await cursorRow();
    const title = await page.$eval(`.song-row[aria-rowindex="${row}"] .title`, (t) => t.textContent.trim());
    await chord('Shift', 'F10');
    await page.waitForSelector('.menu');
    // The menu takes the focus once it is drawn.
    await waitFor(() => !!document.activeElement?.closest('.menu'));
    await press('ArrowDown');
    const second = await page.evaluate(() => document.activeElement?.textContent);
    expect(second === 'play next', `the arrows walk the menu, on "${second}"`);
    await shot('keyboard-row-menu');
    await press('Escape');
    await waitFor(() => !document.querySelector('.menu'));
    expect((await focus()).list, 'the focus is back in the list');
    await press('ContextMenu');
    await page.waitForSelector('.menu');
    // The menu takes the focus once it is drawn; Escape before that would reach the list.
    await waitFor(() => !!document.activeElement?.closest('.menu'));
    await press('Escape');
    await waitFor(() => !document.querySelector('.menu'));
    // A row without audio is left out of what plays: go down to one that has it.
    for (let i = 0; i < 40 && (await page.$(`.song-row[aria-rowindex="${await cursorRow()}"].no-audio`)); i++) await press('ArrowDown');
    const playable = await page.$eval(`.song-row[aria-rowindex="${await cursorRow()}"] .title`, (t) => t.textContent.trim());
    await press('Enter');
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, playable);
    log(`    played "${playable}" (menu opened on "${title}")`);
  });

  await step('the seek bar is a slider the arrows move', async () => {
    const at = () => page.$eval('.seek-track', (e) => Number(e.getAttribute('aria-valuenow')));
    const level = () => page.$eval('.player-bar .volume-slider', (e) => e.value);
    await page.focus('.seek-track');
    expect((await page.$eval('.seek-track', (e) => e.tabIndex)) === 0, 'the slider is in the Tab order');
    const from = await at();
    const volume = await level();
    await press('ArrowRight');
    await press('ArrowUp');
    await waitFor((f) => Number(document.querySelector('.seek-track').getAttribute('aria-valuenow')) >= f + 10, from);
    expect((await level()) === volume, 'the slider\'s arrows leave the volume alone');
    await press('ArrowLeft');
    await waitFor((f) => Number(document.querySelector('.seek-track').getAttribute('aria-valuenow')) < f + 10, from);
    await press('Home');
    await waitFor(() => Number(document.querySelector('.seek-track').getAttribute('aria-valuenow')) <= 1);
    // Away from the slider, the arrows are the page's again.
    await page.evaluate(() => document.activeElement?.blur());
    await press('ArrowRight');
    await waitFor(() => Number(document.querySelector('.seek-track').getAttribute('aria-valuenow')) >= 4);
  });

  /** Shift+Tab from `start` round the page: every region, never the document, back to `start`. */
  const goRound = async (start, back, wanted) => {
    await page.focus(start);
    const seen = new Set();
    for (let i = 0; i < 250; i++) {
      await chord('Shift', 'Tab');
      const f = await focus();
      expect(f.region !== 'document', `Shift+Tab press ${i + 1} from ${start} fell to the document`);
      seen.add(f.region);
      for (const w of wanted) if (await page.evaluate((sel) => !!document.activeElement?.closest(sel), w)) seen.add(w);
      if (i > 0 && (await back())) break;
    }
    for (const region of ['titlebar', 'sidebar', 'main', 'player', ...wanted]) expect(seen.has(region), `Shift+Tab from ${start} skipped ${region}: ${[...seen]}`);
    expect(await back(), `and comes round to ${start}`);
  };

  await step('Shift+Tab goes back through every region and never to the document', async () => {
    await goRound('.table-scroll', async () => (await focus()).list, []);
  });

  await step('"?" lists the shortcuts; volume keys show the volume', async () => {
    await page.evaluate(() => document.activeElement?.blur());
    await press('?');
    await page.waitForSelector('.shortcut-list');
    expect((await page.$$('.shortcut-list .shortcut')).length >= 15, 'every key is listed');
    await shot('keyboard-shortcuts');
    await press('Escape');
    await waitFor(() => !document.querySelector('.shortcut-list'));
    await page.evaluate(() => document.activeElement?.blur());
    await press('ArrowDown');
    await page.waitForSelector('[data-role=volume-indicator]');
    const shown = await page.$eval('[data-role=volume-indicator]', (e) => e.textContent.trim());
    const level = await page.$eval('.volume-slider', (e) => Math.round(Number(e.value) * 100));
    expect(shown === `${level}%`, `the indicator says ${shown}, the slider ${level}%`);
    // Letters typed straight after "/" belong to the search ("l" would open the lyrics panel).
    await page.evaluate(() => document.activeElement?.blur());
    const panelBefore = !!(await page.$('.lyrics-panel'));
    await page.keyboard.type('/lulled', { delay: 0 });
    const typed = await page.$eval('.search-field input', (e) => e.value);
    expect(typed === 'lulled', `the field holds "${typed}"`);
    expect(!!(await page.$('.lyrics-panel')) === panelBefore, 'no shortcut took a letter');
    await press('Escape');
  });

  await step('a notice about thousands of queued songs covers nothing, the bulk bar included', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    await page.focus('.table-scroll');
    await chord('Control', 'a');
    const count = Number(await page.$eval('.song-table', (t) => t.getAttribute('aria-rowcount')));
    await waitFor((n) => document.querySelector('.bulk-count')?.textContent.startsWith(`${n.toLocaleString('en-US')} selected`), count);
    await page.focus('[data-bulk=queue]');
    await press('Enter');
    const text = `${count.toLocaleString('en-US')} songs added to the queue`;
    await waitFor((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent.includes(t)), text);
    await page.mouse.move(5, 300);
    await shot('keyboard-queued-notice');
    const covered = await underNotices(page);
    expect(covered.length === 0, `the notice covers ${covered.join(', ')}`);
    await page.$$eval('.toast .toast-close', (bs) => bs.forEach((b) => b.click()));
    await page.focus('.table-scroll');
    await press('Escape');
  });

  await step('the seek bar shows the time under the pointer', async () => {
    const box = await (await page.$('.seek-track')).boundingBox();
    const total = Number(await page.$eval('.seek-track', (e) => e.getAttribute('aria-valuemax')));
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForSelector('[data-role=seek-tip]');
    const [m, s] = (await page.$eval('[data-role=seek-tip]', (e) => e.textContent)).split(':').map(Number);
    expect(Math.abs(m * 60 + s - total / 2) <= 2, `${m}:${s} at the middle of ${total} s`);
    await page.mouse.move(box.x + box.width / 2, box.y - 80);
    await waitFor(() => !document.querySelector('[data-role=seek-tip]'));
  });

  await step('the name dialog refuses a blank or taken playlist name', async () => {
    const ask = async () => {
      await page.focus('.table-scroll');
      await press('ContextMenu');
      await page.waitForSelector('.menu');
      await page.$$eval('.menu button', (bs) => bs.find((b) => b.textContent === 'add to a new playlist…').click());
      await page.waitForSelector('[data-role=prompt-name]');
    };
    const tryName = async (name) => {
      await page.$eval('[data-role=prompt-name]', (e) => (e.value = ''));
      await page.type('[data-role=prompt-name]', name);
      await press('Enter');
    };
    await ask();
    await tryName('   ');
    await waitFor(() => document.querySelector('[data-role=prompt-problem]')?.textContent === 'a playlist needs a name');
    await tryName('night drives');
    await waitFor(() => !document.querySelector('[data-role=prompt-name]') && !!document.querySelector('.nav-item[title="night drives"]'));
    await ask();
    await tryName('Night Drives');
    await waitFor(() => document.querySelector('[data-role=prompt-problem]')?.textContent === 'there is a playlist called “night drives” already');
    expect((await page.$eval('[data-role=prompt-name]', (e) => e.value)) === 'Night Drives', 'the refused name stays in the field to be changed');
    await shot('keyboard-name-refused');
    await press('Escape');
    await waitFor(() => !document.querySelector('[data-role=prompt-name]'));
    expect((await page.$$('.nav-item[title="night drives"]')).length === 1, 'no second playlist of that name');
  });

  await step('the now-playing view: large cover, lyrics, controls; Escape leaves it', async () => {
    await page.click('[data-action=now-playing]');
    await page.waitForSelector('.now-playing .now-playing-art');
    await page.waitForSelector('.now-playing .lyrics-panel');
    expect(!!(await page.$('.now-playing .play-button')) && !!(await page.$('.now-playing .seek-track')), 'the controls are there');
    const art = await (await page.$('.now-playing-art')).boundingBox();
    expect(art.width >= 240, `the cover is ${art.width} px`);
    await shot('keyboard-now-playing');
    await press('Escape');
    await waitFor(() => !document.querySelector('.now-playing'));
  });

  await step('Shift+Tab goes round the settings with the sound\'s and the search with its lyrics results', async () => {
    await page.click('.title-settings');
    await page.waitForSelector('[data-section=playback]');
    await goRound('.title-settings', () => page.evaluate(() => !!document.activeElement?.closest('.title-settings')), ['[data-section=playback]', '[data-section=lastfm]']);
    // A fresh player searches the lyrics it has: every song's, fetched from the settings.
    await page.click('[data-action=download-lyrics]');
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('lyrics refreshed for')), undefined, 60_000);
    await press('/');
    await waitFor(() => document.activeElement?.closest('.search-field'));
    await page.keyboard.type('velvet');
    await page.waitForSelector('.lyrics-hit');
    await goRound('.search-field input', () => page.evaluate(() => !!document.activeElement?.closest('.search-field')), ['.lyrics-hit']);
    await press('Escape');
  });

  let before = null;
  await step('compact mode makes a small player and comes back to the same window', async () => {
    before = await placeOfWindow();
    await page.click('[data-action=compact]');
    await page.waitForSelector('[data-role=compact-player]');
    await waitFor(() => innerWidth < 600 && innerHeight < 300);
    const small = await page.evaluate(() => [innerWidth, innerHeight]);
    expect(small[0] === 440 && small[1] === 148, `the compact window is ${small.join('×')}`);
    expect((await page.$eval('.compact-title', (e) => e.textContent.trim())) === (await page.evaluate(() => document.querySelector('.now-title')?.textContent.trim())), 'it shows the song');
    expect(!!(await page.$('[data-role=compact-player] .play-button')), 'and its controls');
    await shot('keyboard-compact');
    await page.click('[data-action=leave-compact]');
    await page.waitForSelector('.player-bar');
    await waitFor((want) => JSON.stringify([screenX, screenY, outerWidth, outerHeight]) === want, JSON.stringify(before));
    expect(JSON.stringify(await placeOfWindow()) === JSON.stringify(before), `back at ${await placeOfWindow()}, was ${before}`);
  });

  await step('closing while compact keeps the full window for the next start', async () => {
    await page.click('[data-action=compact]');
    await page.waitForSelector('[data-role=compact-player]');
    expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
    const exited = new Promise((r) => (app.child.exitCode !== null ? r() : app.child.once('exit', r)));
    await page.evaluate(() => window.bridge.winClose()).catch(() => undefined);
    await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
    const stored = JSON.parse(readFileSync(libraryFile, 'utf8')).settings;
    // The place a window manager gives it may differ; the size is the listener's.
    expect(JSON.stringify(stored.windowGeometry.slice(2)) === JSON.stringify(before.slice(2)), `stored ${stored.windowGeometry}`);
    expect(stored.windowMaximized === false, 'not maximised');
  });

  async function shot(name) {
    await screenshot(page, shots, name);
  }
}

await finish('keyboard', main, () => app);
