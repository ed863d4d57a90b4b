#!/usr/bin/env node
// End-to-end run of the front end inside the real player.
//   node run.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--suite e2e|selftest] [--shots DIR]
// Exits 0 when every step passed. Screenshots go to the shots folder (default: beside the work folder).

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { log, settled, startSuite, playerEnv, prepareDemo, readRows, startPlayer, startService, stopProcess, screenshot } from './harness.mjs';

const { args, repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));

function cleanText(value) {
  if (typeof value !== 'string') return null;
  const text = value.trim().replace(/\s*[\r\n]+\s*/g, ' · ').replace(/^[ ·]+|[ ·]+$/g, '');
  return text || null;
}

/** A song to test with: word-timed lyrics whose words all carry text and times, an mp3 the host
 *  has, a title no other song shares, plain producers. */
function pickSong(rows) {
  const titles = new Map();
  for (const r of rows) if (typeof r.title === 'string') titles.set(r.title.trim().toLowerCase(), (titles.get(r.title.trim().toLowerCase()) ?? 0) + 1);
  const good = rows
    .filter((r) => {
      const sm = r.source_metadata;
      const words = sm && typeof sm === 'object' && !Array.isArray(sm) ? sm.lyricsWordTiming?.words : null;
      return (
        typeof r.title === 'string' && /^[A-Za-z][A-Za-z ]+$/.test(r.title.trim()) && titles.get(r.title.trim().toLowerCase()) === 1 &&
        typeof r.lyrics === 'string' && r.lyrics.trim().split(/\r\n|\r|\n/).length >= 6 &&
        Array.isArray(words) && words.length >= 20 &&
        words.every((w) => typeof w.start === 'number' && typeof w.end === 'number' && typeof w.text === 'string') &&
        words[0].start < 15 && !('lyricsTimingOffsetMs' in sm) && !('lyrics_timing_offset_ms' in sm) &&
        typeof r.song_path === 'string' && /\.mp3$/.test(r.song_path.trim()) && r.id % 97 !== 13 &&
        typeof r.producers === 'string' && typeof r.era === 'string' && r.era.trim() &&
        !/qorvel/i.test(JSON.stringify(r))
      );
    })
    .sort((a, b) => a.id - b.id);
  if (!good.length) throw new Error('no song in the demo catalog fits the test');
  const r = good[0];
  return { id: r.id, title: r.title.trim(), era: r.era.trim(), producers: cleanText(r.producers) };
}

async function suiteSelftest(demo) {
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const home = mkdtempSync(join(tmpdir(), 'sonvey-selftest-'));
  cleanups.push(() => rmSync(home, { recursive: true, force: true }));
  log('running sonveyplayer --selftest');
  const child = spawn(player, ['--selftest', '--no-gpu'], { env: playerEnv(service, home), stdio: ['ignore', 'pipe', 'pipe'] });
  cleanups.push(() => stopProcess(child));
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  const code = await new Promise((r) => child.on('exit', (c) => r(c)));
  const report = out.slice(out.indexOf('{'), out.lastIndexOf('}') + 1);
  log(`selftest exit code ${code}`);
  console.log(report || out);
  if (code !== 0) throw new Error(`sonveyplayer --selftest exited with ${code}`);
}

async function suiteE2e(demo) {
  const song = pickSong(readRows(demo));
  log(`test song ${song.id} "${song.title}" (${song.era})`);
  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const app = await startPlayer({ player, service });
  cleanups.push(app.stop);
  const { page } = app;
  mkdirSync(shots, { recursive: true });

  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    // Missing covers and songs are part of the demo catalog; the page copes with them.
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });

  const text = (sel) => page.$eval(sel, (e) => e.textContent.trim());
  const attr = (sel, name) => page.$eval(sel, (e, n) => e.getAttribute(n), name);
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 'raf' }, ...fnArgs);
  const seconds = (t) => t.replace('-', '').split(':').reduce((acc, p) => acc * 60 + Number(p), 0);
  const elapsed = async () => seconds(await text('[data-role=elapsed]'));
  const nowTitle = () => text('.now-title').catch(() => '');
  const shot = (name) => screenshot(page, shots, name);
  // Lazy images out of view never load; the ones in view must have. A shelf that scrolls sideways
  // clips its cards, and the browser loads only what shows through the clip, so the view is the
  // window cut down by every clipping box around the image.
  const imagesShown = (sel) =>
    page.waitForFunction(
      (s) => [...document.querySelectorAll(s)].every((i) => {
        if (i.complete) return true;
        let { left, top, right, bottom } = i.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, 0), Math.max(top, 0), Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
        for (let box = i.parentElement; box && right > left && bottom > top; box = box.parentElement) {
          const style = getComputedStyle(box);
          if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
          const clip = box.getBoundingClientRect();
          [left, top, right, bottom] = [Math.max(left, clip.left), Math.max(top, clip.top), Math.min(right, clip.right), Math.min(bottom, clip.bottom)];
        }
        return !(right > left && bottom > top);
      }),
      { timeout: 10_000 }, sel).catch(async () => {
      const pending = await page.$$eval(sel, (is) => is.filter((i) => !i.complete).map((i) => i.src));
      throw new Error(`images in view still loading: ${pending.slice(0, 5).join(', ')}`);
    });
  /** Pauses the song once it plays and puts it at `fraction` of its length. */
  const pauseAt = async (fraction) => {
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    await page.click('.play-button');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    const box = await (await page.$('.seek-track')).boundingBox();
    await page.mouse.click(box.x + Math.max(1, box.width * fraction), box.y + box.height / 2);
    await waitFor((want) => Math.abs(Number(document.querySelector('.seek-track')?.getAttribute('aria-valuenow')) - want) <= 2,
      Math.round(fraction * Number(await attr('.seek-track', 'aria-valuemax'))));
  };
  const blur = () => page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
  const key = async (k) => {
    await blur();
    await page.keyboard.press(k);
  };

  await step('first start fetches the catalog and shows home', async () => {
    // The first-start view has a hero title too: wait for home's, over the fetched catalog.
    await page.waitForSelector('.home-hero .hero-title', { timeout: 30_000 });
    expect((await page.title()) === 'sonvey player', `title is ${await page.title()}`);
    await imagesShown('.song-card img, .top-item img');
    await shot('home');
  });

  await step('the list is one virtualised table', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    const rows = await page.$$eval('.song-row', (r) => r.length);
    const count = Number(await attr('.song-table', 'aria-rowcount'));
    expect(count > 3000, `${count} songs listed`);
    expect(rows < 80, `${rows} rows in the DOM for ${count} songs`);
    expect((await page.title()) === 'all songs — sonvey player', 'the title follows the view');
  });

  await step('sorting by title goes both ways', async () => {
    await page.click('.th[data-sort=title]');
    await waitFor(() => document.querySelector('.th[data-sort=title]')?.getAttribute('aria-sort') === 'ascending');
    const first = await text('.song-row[aria-rowindex="1"] .title');
    await page.click('.th[data-sort=title]');
    await waitFor(() => document.querySelector('.th[data-sort=title]')?.getAttribute('aria-sort') === 'descending');
    const last = await text('.song-row[aria-rowindex="1"] .title');
    const sortKey = (t) => t.toLowerCase().replace(/^[^\p{L}\p{N}]+/u, '');
    expect(sortKey(first) < sortKey(last), `"${first}" should sort before "${last}"`);
    await page.click('.th[data-sort=newest]');
  });

  await step('the word-timed chip keeps word-timed songs only', async () => {
    await page.click('.filter-chips .chip:nth-child(2)');
    await waitFor(() => document.querySelector('.filter-chips .chip:nth-child(2)')?.getAttribute('aria-pressed') === 'true');
    const marks = await page.$$eval('.song-row', (rows) => rows.map((r) => !!r.querySelector('.lyr-mark.wt')));
    expect(marks.length > 0 && marks.every(Boolean), 'every listed song is word-timed');
    await page.click('.filter-chips .chip:nth-child(2)');
  });

  await step('a category with its sub-category chips', async () => {
    await page.click('.nav-item[title="unreleased"]');
    await page.waitForSelector('.sub-chips .chip');
    const all = Number(await attr('.song-table', 'aria-rowcount'));
    await page.click('.sub-chips .chip:nth-child(2)');
    await waitFor((n) => Number(document.querySelector('.song-table')?.getAttribute('aria-rowcount')) < n, all);
    await shot('category');
  });

  await step('the era grid', async () => {
    await page.click('.nav-item[title="eras"]');
    await page.waitForSelector('.era-grid .era-card');
    expect((await page.$$('.era-grid .era-card')).length === 12, 'twelve eras');
    await imagesShown('.era-grid img');
    await shot('eras');
  });

  await step('search finds the song, forgiving case', async () => {
    await page.click('.search-field input');
    await page.keyboard.type(song.title.toUpperCase(), { delay: 15 });
    await waitFor((t) => document.querySelector('.song-row[aria-rowindex="1"] .title')?.textContent === t, song.title);
    expect((await page.$$('.song-row[aria-rowindex="1"] .title mark')).length > 0, 'the match is marked');
  });

  await step('the song page shows its credits', async () => {
    await page.click('.song-row[aria-rowindex="1"] .title');
    await waitFor((t) => document.querySelector('.song-title')?.textContent === t, song.title);
    await waitFor(() => !document.querySelector('.facts .small-note'));
    const facts = await page.$$eval('.fact', (fs) => Object.fromEntries(fs.map((f) => [f.querySelector('dt').textContent, f.querySelector('dd').textContent])));
    expect(facts.producers === song.producers, `producers "${facts.producers}", expected "${song.producers}"`);
    expect(Object.keys(facts).length >= 3, `only ${Object.keys(facts).length} facts`);
    expect((await page.title()) === `${song.title} — sonvey player`, 'the title names the song');
    await shot('song-page');
  });

  await step('play makes the audio time advance', async () => {
    await page.click('.song-actions .pill.primary');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent !== '0:00');
    const a = await elapsed();
    // The page has its own copy of the m:ss reading, as waitFor runs there.
    await waitFor((from) => {
      const [m, sec] = document.querySelector('[data-role=elapsed]').textContent.split(':').map(Number);
      return m * 60 + sec >= from + 1;
    }, a);
    expect((await nowTitle()) === song.title, 'the bar shows the song');
  });

  await step('clicking a lyrics line seeks there and its word is highlighted', async () => {
    // Below 1500 px the panel lies over the view and opens only when asked.
    if (!(await page.$('.right-panel .lyrics-panel'))) await page.click('[data-action=lyrics]');
    await page.waitForSelector('.lyrics-panel .lyric-line.timed');
    const lines = await page.$$eval('.lyrics-panel .lyric-line.timed', (ls) => ls.map((l) => ({ line: l.dataset.line, start: Number(l.dataset.start) })));
    expect(lines.length >= 4, `${lines.length} timed lines`);
    const target = lines[3];
    await page.click(`.lyrics-panel .lyric-line[data-line="${target.line}"]`);
    await waitFor((l) => document.querySelector(`.lyrics-panel .lyric-line[data-line="${l}"]`)?.classList.contains('active'), target.line);
    const at = await elapsed();
    expect(Math.abs(at - target.start) <= 1.5, `seeked to ${at}, line starts at ${target.start}`);
    await waitFor(() => document.querySelector('.lyrics-panel .w.active'));
    const inLine = await page.evaluate(() => {
      const w = document.querySelector('.lyrics-panel .w.active');
      const line = w?.closest('.lyric-line');
      return !!line && (line.classList.contains('active') || line.previousElementSibling?.classList.contains('active'));
    });
    expect(inLine, 'the highlighted word belongs to the current line');
    // The demo sings slowly: the highlight moves on to the next word, or fills the current one.
    const progress = `document.querySelectorAll('.lyrics-panel .w.sung').length +
      Number(document.querySelector('.lyrics-panel .w.active')?.style.getPropertyValue('--p') || 0)`;
    const p0 = await page.evaluate(progress);
    await waitFor(`${progress} > ${p0}`);
    await shot('lyrics');
  });

  await step('an unreachable catalog shows the offline banner; the saved catalog stays', async () => {
    const fault = await fetch(`${service.url}/__faults`, { method: 'POST', body: JSON.stringify([{ status: 503 }]) });
    expect(fault.ok, 'fault rule set');
    await page.evaluate(() => window.bridge.refreshCatalog());
    await page.waitForSelector('.offline-banner', { timeout: 30_000 });
    expect((await nowTitle()) === song.title, 'the song keeps playing');
    await fetch(`${service.url}/__faults`, { method: 'DELETE' });
    await page.evaluate(() => window.bridge.refreshCatalog());
    await page.waitForFunction(() => !document.querySelector('.offline-banner'), { timeout: 30_000 });
    expect((await text('.song-title')) === song.title, 'the listener stays on the song page');
    expect((await nowTitle()) === song.title, 'and the song still plays');
  });

  await step('a catalog reload keeps the place in the list and the selection', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    await page.$eval('.table-scroll', (el) => (el.scrollTop = 5000));
    await waitFor(() => [...document.querySelectorAll('.song-row')].some((r) => Number(r.getAttribute('aria-rowindex')) > 90));
    const row = await page.$$eval('.song-row', (rows) => rows.map((r) => [Number(r.getAttribute('aria-rowindex')), r.dataset.id, r.getBoundingClientRect().top]).filter(([, , top]) => top > 300)[0]);
    await page.click(`.song-row[data-id="${row[1]}"] .c-len`);
    await waitFor((id) => document.querySelector(`.song-row[data-id="${id}"]`)?.getAttribute('aria-selected') === 'true', row[1]);
    const shown = () => app.output.join('').split('catalog shown:').length;
    const before = shown();
    await page.evaluate(() => window.bridge.refreshCatalog());
    for (let i = 0; i < 150 && shown() === before; i++) await new Promise((r) => setTimeout(r, 100));
    expect(shown() > before, 'the catalog was loaded again');
    expect((await page.$eval('.table-scroll', (el) => el.scrollTop)) === 5000, 'the list kept its place');
    expect((await attr(`.song-row[data-id="${row[1]}"]`, 'aria-selected')) === 'true', 'the song stayed selected');
    expect((await nowTitle()) === song.title, 'the song kept playing');
    await page.click('.now-title');
    await waitFor((t) => document.querySelector('.song-title')?.textContent === t, song.title);
  });

  await step('recycled rows carry the marks of the song they show', async () => {
    await page.click('.nav-item[title="all songs"]');
    await page.waitForSelector('.song-row');
    const scrollTo = async (top) => {
      await page.$eval('.table-scroll', (el, t) => (el.scrollTop = t), top);
      await waitFor((i) => document.querySelector(`.song-row[aria-rowindex="${i}"]`), Math.floor(top / 56) + 2);
    };
    await scrollTo(0);
    await page.click('.song-row[aria-rowindex="3"] .c-len');
    const id = await attr('.song-row[aria-rowindex="3"]', 'data-id');
    await waitFor((i) => document.querySelector(`.song-row[data-id="${i}"]`)?.getAttribute('aria-selected') === 'true', id);
    const playingTitle = await nowTitle();
    const marks = () =>
      page.$$eval('.song-row', (rows) =>
        rows.map((r) => ({ id: r.dataset.id, selected: r.classList.contains('selected') || r.getAttribute('aria-selected') === 'true', current: r.classList.contains('current'), title: r.querySelector('.title').textContent.trim() })));
    // Less than a window, a few pixels, then far: each reuses the selected row's element for others.
    for (const top of [56 * 6, 56 * 6 + 23, 56 * 700]) {
      await scrollTo(top);
      const shown = await marks();
      expect(shown.every((r) => r.selected === (r.id === id)), `at ${top} px only the selected song is marked`);
      expect(shown.every((r) => !r.current || r.title === playingTitle), `at ${top} px only the playing song is marked playing`);
    }
    await scrollTo(0);
    expect((await attr(`.song-row[data-id="${id}"]`, 'aria-selected')) === 'true', 'the song is selected again when it comes back');
    expect((await marks()).filter((r) => r.selected).length === 1, 'and it alone');
    // Back on the playing song's page, where the next steps start.
    await page.click('.now-title');
    await waitFor((t) => document.querySelector('.song-title')?.textContent === t, playingTitle);
  });

  await step('next and previous walk the queue', async () => {
    await page.click('.song-hero .kicker .link:last-child');
    await page.waitForSelector('.song-row[aria-rowindex="2"]');
    // Songs without audio are left out of the queue: the walk goes over the playable ones.
    const playable = await page.$$eval('.song-row:not(.no-audio)', (rows) =>
      rows.map((r) => [Number(r.getAttribute('aria-rowindex')), r.querySelector('.title').textContent]).sort((x, y) => x[0] - y[0]));
    const [[firstRow, first], [, second]] = playable;
    await page.click(`.song-row[aria-rowindex="${firstRow}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, first);
    await page.click('[data-action=next]');
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, second);
    // Past its first seconds "previous" starts the song again, else it goes back one. Playing, the
    // song could pass that mark before a press lands; paused, its place is the test's to choose.
    await pauseAt(0.5);
    await page.click('[data-action=prev]');
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent === '0:00');
    expect((await nowTitle()) === second, 'previous past the start begins the same song again');
    await page.click('[data-action=prev]');
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, first);
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
  });

  await step('shuffle reorders what comes next and restores it; a drag reorders it', async () => {
    const eraOrder = await page.$$eval('.song-row:not(.no-audio)', (rows) =>
      rows.sort((a, b) => Number(a.getAttribute('aria-rowindex')) - Number(b.getAttribute('aria-rowindex'))).slice(1, 7).map((r) => r.querySelector('.title').textContent),
    );
    await page.click('[data-action=queue]');
    await page.waitForSelector('.queue-panel');
    const upcoming = () => page.$$eval('.queue-list .queue-item .queue-text > div:first-child', (d) => d.slice(0, 6).map((x) => x.textContent));
    expect(JSON.stringify(await upcoming()) === JSON.stringify(eraOrder), 'the queue follows the list');
    await page.click('[data-action=shuffle]');
    await waitFor(() => document.querySelector('[data-action=shuffle]')?.getAttribute('aria-pressed') === 'true');
    expect(JSON.stringify(await upcoming()) !== JSON.stringify(eraOrder), 'shuffled');
    await page.click('[data-action=shuffle]');
    await waitFor(() => document.querySelector('[data-action=shuffle]')?.getAttribute('aria-pressed') === 'false');
    expect(JSON.stringify(await upcoming()) === JSON.stringify(eraOrder), 'the order comes back');

    // Reorder by dragging the first song next up onto the third.
    const grip = await (await page.$('.queue-list .queue-item:nth-child(1) .grip')).boundingBox();
    const third = await (await page.$('.queue-list .queue-item:nth-child(3)')).boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + grip.width / 2, third.y + third.height / 2, { steps: 8 });
    await page.mouse.up();
    const [a, b, c, ...rest] = eraOrder;
    await waitFor((want) => JSON.stringify([...document.querySelectorAll('.queue-list .queue-item .queue-text > div:first-child')].slice(0, 6).map((x) => x.textContent)) === want, JSON.stringify([b, c, a, ...rest]));
    await page.click('[data-action=lyrics]');
  });

  await step('repeat goes off, all, one; repeat one plays the song again', async () => {
    const title = await nowTitle();
    await page.click('[data-action=repeat]');
    await waitFor(() => document.querySelector('[data-action=repeat]')?.dataset.repeat === 'all');
    await page.click('[data-action=repeat]');
    await waitFor(() => document.querySelector('[data-action=repeat]')?.dataset.repeat === 'one');
    const box = await (await page.$('.seek-track')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.995, box.y + box.height / 2);
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent === '0:00');
    await waitFor(() => document.querySelector('[data-role=elapsed]')?.textContent !== '0:00');
    expect((await nowTitle()) === title, 'the same song again');
    await page.click('[data-action=repeat]');
    await waitFor(() => document.querySelector('[data-action=repeat]')?.dataset.repeat === 'off');
  });

  await step('keyboard shortcuts', async () => {
    const label = () => attr('.play-button', 'aria-label');
    await key(' ');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    await key(' ');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    expect((await label()) === 'pause', 'playing again');

    const t0 = await elapsed();
    await key('ArrowRight');
    await waitFor((t) => {
      const [m, s] = document.querySelector('[data-role=elapsed]').textContent.split(':').map(Number);
      return m * 60 + s >= t + 4;
    }, t0);

    const volume = () => page.$eval('.volume-slider', (e) => Number(e.value));
    const v0 = await volume();
    await key('ArrowDown');
    await waitFor((v) => Math.abs(Number(document.querySelector('.volume-slider').value) - (v - 0.05)) < 0.011, v0);
    await key('ArrowUp');
    await waitFor((v) => Math.abs(Number(document.querySelector('.volume-slider').value) - v) < 0.011, v0);

    await key('m');
    await waitFor(() => document.querySelector('.volume .round')?.getAttribute('aria-pressed') === 'true');
    await key('m');
    await waitFor(() => document.querySelector('.volume .round')?.getAttribute('aria-pressed') === 'false');

    const before = await nowTitle();
    await key('n');
    await waitFor((t) => document.querySelector('.now-title')?.textContent !== t, before);
    // At the start of a song "p" goes back one (past its first seconds it would start it again).
    await pauseAt(0);
    await key('p');
    await waitFor((t) => document.querySelector('.now-title')?.textContent === t, before);

    await key('l');
    await waitFor(() => !document.querySelector('.right-panel'));
    await key('l');
    await waitFor(() => document.querySelector('.right-panel .lyrics-panel'));

    await key('/');
    await waitFor(() => document.activeElement?.matches('.search-field input'));
    await page.keyboard.type('glass');
    await waitFor(() => document.querySelector('.view[data-view=search]'));
    await page.keyboard.press('Escape');
    await waitFor(() => document.querySelector('.search-field input').value === '' && !document.querySelector('.view[data-view=search]'));
    await blur();
    await page.keyboard.down('Control');
    await page.keyboard.press('f');
    await page.keyboard.up('Control');
    await waitFor(() => document.activeElement?.matches('.search-field input'));
    await blur();
  });

  await step('maximise and restore through the title bar', async () => {
    await page.click('[data-action=maximize]');
    await waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'restore');
    await page.click('[data-action=maximize]');
    await waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'maximise');
    const box = await (await page.$('.drag-space')).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { count: 2, clickCount: 2 });
    await waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'restore');
    await page.click('[data-action=maximize]');
    await waitFor(() => document.querySelector('[data-action=maximize]')?.getAttribute('aria-label') === 'maximise');
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
}

async function main() {
  const demo = prepareDemo({ repo, work });
  if (args.suite === 'selftest') await suiteSelftest(demo);
  else await suiteE2e(demo);
}

await finish('e2e', main, () => null);
