#!/usr/bin/env node
// The player at its smallest window, through a listening session: every side-bar entry and the
// song table's title and length in reach at 1140×680, plays counted only once heard, the session
// back after a reload and a restart, and one offline state when the catalog service goes away
// mid-queue.
//   node session.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, prepareDemo, startPlayer, startService } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const WIDTH = 1140;
const HEIGHT = 680;
const LONG_NAME = 'late night drives through the city with the windows down and nowhere to be';
const LONG_QUERY = 'the night we drove out past the lakes and talked about everything until the sun came up';

let app = null;

async function main() {
  const demo = prepareDemo({ repo, work });
  let service = await startService({ repo, data: demo });
  cleanups.push(() => service.stop());
  const home = mkdtempSync(join(tmpdir(), 'sonvey-session-'));
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  mkdirSync(join(home, 'local', 'sonveyplayer'), { recursive: true });
  // The window opens where the stored geometry says: here, at its minimum size.
  writeFileSync(join(home, 'local', 'sonveyplayer', 'library.json'), JSON.stringify({ settings: { windowGeometry: [0, 0, WIDTH, HEIGHT] } }));
  mkdirSync(shots, { recursive: true });

  const start = async () => {
    app = await startPlayer({ player, service, home });
    cleanups.push(app.stop);
    app.page.on('pageerror', (e) => log(`page error: ${e}`));
    return app.page;
  };
  let page = await start();
  const waitFor = (fn, arg, timeout = 30_000) => page.waitForFunction(fn, { timeout, polling: 'raf' }, arg);
  const text = (sel) => page.$eval(sel, (e) => e.textContent.trim()).catch(() => '');
  const nowTitle = () => text('.now-title');
  const seconds = (t) => t.replace('-', '').split(':').reduce((acc, p) => acc * 60 + Number(p), 0);
  const elapsed = async () => seconds(await text('[data-role=elapsed]'));
  const library = () => page.evaluate(() => new Promise((r) => window.bridge.getLibrary((t) => r(JSON.parse(t)))));
  const plays = async () => {
    const lib = await library();
    return { history: lib.history.length, counts: Object.values(lib.playCounts).reduce((a, b) => a + b, 0) };
  };
  const upcoming = async () => {
    await page.click('[data-action=queue]');
    await page.waitForSelector('.queue-panel');
    const titles = await page.$$eval('.queue-list .queue-item .queue-text > div:first-child', (d) => d.slice(0, 5).map((x) => x.textContent));
    await page.keyboard.press('Escape');
    await waitFor(() => !document.querySelector('.right-panel'));
    return titles;
  };
  /** Every button of the side bar can be scrolled to and is the topmost element at its centre. */
  const sideBarReach = () => page.$$eval('.sidebar button', (buttons) => buttons.map((b) => {
    b.scrollIntoView({ block: 'nearest' });
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return { label: b.title || b.textContent.trim(), ok: r.width > 0 && r.bottom <= innerHeight && !!hit && b.contains(hit) };
  }));

  await step('the window opens at its minimum size and the catalog shows', async () => {
    await page.waitForSelector('.home-hero .hero-title', { timeout: 30_000 });
    const size = await page.evaluate(() => [innerWidth, innerHeight]);
    expect(Math.abs(size[0] - WIDTH) <= 2 && Math.abs(size[1] - HEIGHT) <= 2, `the page is ${size.join('×')}`);
    // Every answer in before the reload: a late one would reach the next page's channel.
    await page.evaluate((long) => Promise.all(['road trip', 'gym', 'focus', 'sunday morning', 'demos', 'to learn', 'party', 'rainy days', 'b-sides', 'car', 'for mum', long]
      .map((n) => new Promise((r) => window.bridge.createPlaylist(n, '[]', r)))), LONG_NAME);
    await page.reload();
    await page.waitForSelector('.home-hero .hero-title', { timeout: 30_000 });
  });

  await step('skipping ten songs adds no plays', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    const before = await plays();
    await page.click('.view-actions .pill.primary');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    for (let i = 0; i < 10; i++) {
      const title = await nowTitle();
      await page.click('[data-action=next]');
      await waitFor((t) => document.querySelector('.now-title')?.textContent !== t, title);
      await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent !== '0:00');
    }
    await new Promise((r) => setTimeout(r, 800));
    const after = await plays();
    expect(JSON.stringify(after) === JSON.stringify(before), `plays went from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
  });
  // The eleventh song plays on while the layout is checked, and counts once heard for 30 s.
  const heardFrom = Date.now();
  const playsBefore = await plays();

  await step('at 1140×680 the side bar reaches every entry, as icons and in full', async () => {
    expect((await page.$eval('.app', (a) => a.dataset.collapsed)) === 'true', 'a narrow window shows the side bar as icons');
    let reach = await sideBarReach();
    expect(reach.length >= 20 && reach.every((r) => r.ok), `out of reach as icons: ${reach.filter((r) => !r.ok).map((r) => r.label).join(', ')}`);
    await page.click('.sidebar [data-action=collapse]');
    await waitFor(() => document.querySelector('.app')?.dataset.collapsed === 'false');
    reach = await sideBarReach();
    expect(reach.every((r) => r.ok), `out of reach in full: ${reach.filter((r) => !r.ok).map((r) => r.label).join(', ')}`);
    for (const wanted of ['settings', 'new playlist', 'import an M3U8 playlist', 'collapse the side bar', LONG_NAME]) {
      expect(reach.some((r) => r.label === wanted), `no "${wanted}" in the side bar`);
    }
    const label = await page.$eval(`.sidebar .nav-item[title="${LONG_NAME}"] .nav-label`, (l) => ({ cut: l.scrollWidth > l.clientWidth, height: l.getBoundingClientRect().height }));
    expect(label.cut && label.height < 24, `the long playlist name is cut on one line (${JSON.stringify(label)})`);
    await page.click(`.sidebar .nav-item[title="${LONG_NAME}"]`);
    await waitFor(() => document.querySelector('.view[data-view=playlist]'));
    const title = await page.$eval('.view-title, .title-field', (t) => ({ height: t.getBoundingClientRect().height }));
    expect(title.height < 60, `the playlist's title takes ${title.height} px`);
    await page.click('.sidebar .nav-item[title="settings"]');
    await waitFor(() => document.querySelector('.view[data-view=settings]'));
    await page.click('.sidebar [data-action=collapse]');
    await waitFor(() => document.querySelector('.app')?.dataset.collapsed === 'true');
  });

  await step('the song table keeps title and length; the right panel lies over it', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    const inTable = () => page.evaluate(() => {
      const table = document.querySelector('.song-table').getBoundingClientRect();
      const row = document.querySelector('.song-row[aria-rowindex="1"]');
      return ['.table-head .c-title', '.table-head .c-len', '.song-row[aria-rowindex="1"] .title', '.song-row[aria-rowindex="1"] .c-len'].map((sel) => {
        const r = document.querySelector(sel)?.getBoundingClientRect();
        return { sel, ok: !!r && r.width >= (sel.endsWith('.title') ? 100 : 30) && r.left >= table.left && r.right <= table.right + 0.5 && r.bottom <= innerHeight };
      }).concat([{ sel: 'row fits', ok: !!row && row.scrollWidth <= row.clientWidth + 1 }]);
    });
    let seen = await inTable();
    expect(seen.every((s) => s.ok), `not in view: ${seen.filter((s) => !s.ok).map((s) => s.sel).join(', ')}`);
    const width = await page.$eval('.song-table', (t) => t.getBoundingClientRect().width);
    await page.click('[data-action=lyrics]');
    await waitFor(() => document.querySelector('.app')?.dataset.panel === 'overlay' && document.querySelector('.right-panel'));
    expect((await page.$eval('.song-table', (t) => t.getBoundingClientRect().width)) === width, 'the panel leaves the table its width');
    await page.keyboard.press('Escape');
    await waitFor(() => !document.querySelector('.right-panel'));
    seen = await inTable();
    expect(seen.every((s) => s.ok), `not in view after the panel: ${seen.filter((s) => !s.ok).map((s) => s.sel).join(', ')}`);
    await settled(page);
    await page.screenshot({ path: join(shots, 'session-1140x680-songs.png') });
  });

  await step('a song dragged onto a side-bar playlist joins it; a second time it is already there', async () => {
    const drag = async (id) => {
      const from = await (await page.$(`.song-row[data-id="${id}"] .c-len`)).boundingBox();
      await page.$eval('.sidebar .nav-item[title="gym"]', (b) => b.scrollIntoView({ block: 'nearest' }));
      const to = await (await page.$('.sidebar .nav-item[title="gym"]')).boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
      await waitFor(() => document.querySelector('.sidebar .nav-item[title="gym"]')?.classList.contains('drop-target'));
      await page.mouse.up();
    };
    const id = await page.$eval('.song-row[aria-rowindex="3"]', (r) => r.dataset.id);
    await drag(id);
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('added to “gym”')));
    const gym = (await library()).playlists.find((p) => p.name === 'gym');
    expect(JSON.stringify(gym.songs) === `[${id}]`, `gym holds ${JSON.stringify(gym.songs)}`);
    await drag(id);
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('already in “gym”')));
  });

  await step('a long search keeps a one-line heading', async () => {
    await page.click('.search-field input');
    await page.keyboard.sendCharacter(LONG_QUERY);
    await waitFor(() => document.querySelector('.view[data-view=search]'));
    const head = await page.$eval('.view-title', (t) => ({ height: t.getBoundingClientRect().height, tip: t.title }));
    expect(head.height < 60, `the heading takes ${head.height} px`);
    expect(head.tip.includes(LONG_QUERY), 'the whole query is its tooltip');
    await page.keyboard.press('Escape');
    await waitFor(() => !document.querySelector('.view[data-view=search]'));
  });

  await step('a song heard for 30 seconds counts once', async () => {
    const deadline = heardFrom + 50_000;
    let now = await plays();
    while (now.counts === playsBefore.counts && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 1000));
      now = await plays();
    }
    expect(now.counts === playsBefore.counts + 1 && now.history === playsBefore.history + 1, `plays went from ${JSON.stringify(playsBefore)} to ${JSON.stringify(now)}`);
    expect(Date.now() - heardFrom >= 25_000, 'not before it was heard');
    const title = await nowTitle();
    await page.click('.sidebar .nav-item[title="recently played"]');
    await waitFor((t) => document.querySelector('.view[data-view=history] .song-row[aria-rowindex="1"] .title')?.textContent === t, title);
    const when = await text('.song-row[aria-rowindex="1"] .c-plays');
    expect(when === 'just now', `played "${when}"`);
    await page.click('.sidebar .nav-item[title="home"]');
    await waitFor((t) => [...document.querySelectorAll('[data-shelf=again] .song-card-title')].some((c) => c.textContent === t), title);
    await page.click('.sidebar .nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
  });

  let kept = null;
  const expectKept = async (when) => {
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, kept.title);
    await waitFor(() => document.querySelector('.view[data-view=songs]'));
    expect((await page.$eval('.play-button', (b) => b.getAttribute('aria-label'))) === 'play', `paused after the ${when}`);
    await waitFor((at) => {
      const t = document.querySelector('[data-role=elapsed]')?.textContent ?? '';
      const [m, s] = t.split(':').map(Number);
      return Math.abs(m * 60 + s - at) <= 3;
    }, kept.at, 10_000).catch(async () => expect(false, `after the ${when} the place is ${await elapsed()} s, was ${kept.at} s`));
    const queue = await upcoming();
    expect(JSON.stringify(queue) === JSON.stringify(kept.queue), `the queue after the ${when}: ${queue.join(' | ')}; before: ${kept.queue.join(' | ')}`);
  };

  await step('a reload mid-song keeps the song, its place and the queue', async () => {
    const box = await (await page.$('.seek-track')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height / 2);
    await waitFor(() => Number(document.querySelector('[data-role=elapsed]')?.textContent.split(':')[0]) >= 1);
    await page.click('[data-action=play]');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    kept = { title: await nowTitle(), at: await elapsed(), queue: await upcoming() };
    expect(kept.queue.length === 5, 'songs come next');
    await page.reload();
    await expectKept('reload');
  });

  await step('a restart keeps them too', async () => {
    await app.stop();
    page = await start();
    await expectKept('restart');
  });

  await step('losing the service mid-queue: one banner, no skipping; it clears when it returns', async () => {
    const ports = [new URL(service.url).port, new URL(service.media).port];
    await page.click('[data-action=play]');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    await service.stop();
    const stoppedAt = Date.now();
    await page.click('[data-action=next]');
    await page.waitForSelector('.offline-banner', { timeout: 10_000 });
    log(`    banner after ${Date.now() - stoppedAt} ms`);
    const failing = await nowTitle();
    await new Promise((r) => setTimeout(r, 3000));
    expect((await nowTitle()) === failing, `the player stays on "${failing}", shows "${await nowTitle()}"`);
    expect((await page.$eval('.play-button', (b) => b.getAttribute('aria-label'))) === 'play', 'and stops there');
    const notices = await page.$$eval('.toast.err', (t) => t.map((x) => x.textContent).filter((x) => x.includes('offline')));
    expect(notices.length === 1, `one notice, not ${notices.length}: ${notices.join(' | ')}`);
    expect((await text('.offline-banner .offline-text')).startsWith("can't reach the catalog"), 'the banner says it plainly');
    expect((await page.$$('.offline-banner .offline-details li')).length >= 1, 'the raw errors wait under details');
    await settled(page);
    await page.screenshot({ path: join(shots, 'session-offline.png') });
    expect(!!(await page.$('[data-action=past-notices]')), 'closed notices can be read again');
    await page.click('.sidebar .nav-item[title="settings"]');
    await page.click('[data-action=refresh-catalog]');
    await waitFor(() => document.querySelector('[data-role=refresh-outcome]')?.textContent.startsWith('refresh failed'), undefined, 20_000);
    service = await startService({ repo, data: demo, extraArgs: ['--port', ports[0], '--media-port', ports[1]] });
    await page.waitForFunction(() => !document.querySelector('.offline-banner'), { timeout: 45_000 });
    log(`    banner cleared ${Date.now() - stoppedAt} ms after the service stopped`);
    await page.click('[data-action=refresh-catalog]');
    await waitFor(() => document.querySelector('[data-action=refresh-catalog]')?.getAttribute('aria-busy') === 'true' || document.querySelector('[data-role=refresh-outcome]')?.textContent === 'the catalog is up to date');
    await waitFor(() => document.querySelector('[data-role=refresh-outcome]')?.textContent === 'the catalog is up to date', undefined, 20_000);
  });
}

await finish('session', main, () => app);
