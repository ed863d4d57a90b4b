#!/usr/bin/env node
// End-to-end run of the page's audio engine, listened to: the player plays into a private
// PulseAudio server with null sinks, and the sink's monitor is recorded with parec. Songs of one
// era are replaced by tones made here, so what comes out can be measured to the sample.
//   node sound.mjs --player build/run/sonveyplayer --repo . --work build/e2e

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { log, screenshot, startSuite } from './harness.mjs';
import { audible, encode, largestStep, levelAt, longestSilence, RATE, record as recordSink, rmsDb, startListening, tone } from './sound_lab.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));

let app = null;
const record = (pulse, sink) => recordSink(pulse, work, sink);

async function main() {
  mkdirSync(shots, { recursive: true });
  const started = await startListening({ repo, work, player, cleanups });
  const { demo, pulse, service } = started;
  app = started.app;
  cleanups.push(() => writeFileSync(join(work, 'sound-player.log'), app.output.join('')));
  const { page } = app;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...args) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...args);
  const nowTitle = () => page.$eval('.now-title', (e) => e.textContent.trim()).catch(() => '');
  const pauseNow = async () => {
    if ((await page.$eval('.play-button', (e) => e.getAttribute('aria-label'))) === 'pause') await page.click('.play-button');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
  };

  // The catalog as the page has it, in its own order: an era whose first eight songs are MP3s.
  await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.trim()) > 0);
  const songs = await page.evaluate(() => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'zk://app/__data/catalog.json');
    xhr.onload = () => resolve(JSON.parse(xhr.responseText).songs.map((s) => ({ id: s.id, title: s.title, era: s.era, path: s.path })));
    xhr.onerror = reject;
    xhr.send();
  }));
  const byEra = new Map();
  for (const s of songs) if (s.era) byEra.set(s.era, [...(byEra.get(s.era) ?? []), s]);
  // Runs of songs in a row of one era, in the formats whose decoders trim their padding: the first
  // pair MP3s (joined), then a pair and three for the other steps.
  const plainPath = (s) => typeof s.path === 'string' && !/[?#%:]/.test(s.path);
  const ext = (s) => s.path.slice(s.path.lastIndexOf('.') + 1).toLowerCase();
  const runs = (list) => {
    const wanted = [(s) => ext(s) === 'mp3', (s) => ['mp3', 'm4a', 'flac'].includes(ext(s))];
    const sizes = [2, 2, 3, 1];
    const found = [];
    for (let i = 0; i < list.length && found.length < sizes.length; i++) {
      const size = sizes[found.length];
      const test = wanted[Math.min(found.length, 1)];
      const run = list.slice(i, i + size);
      if (run.length === size && run.every((s) => plainPath(s) && test(s))) {
        found.push(run);
        i += size - 1;
      }
    }
    return found.length === sizes.length ? found : null;
  };
  const [era, picked] = [...byEra].map(([name, list]) => [name, runs(list)]).find(([, r]) => r) ?? [];
  expect(era, 'no era with the songs the steps need');
  const [joined, faded, levelled, [shaped]] = picked;
  const members = byEra.get(era);
  const fileOf = (s) => join(demo, 'media', 'songs', s.path.replace(/^\/+/, ''));
  log(`era "${era}": ${picked.map((r) => r.map((s) => `${s.id}.${ext(s)}`).join(' ')).join(' | ')}`);

  const openEra = async () => {
    await page.click('.nav-item[title="eras"]');
    await page.waitForSelector(`.era-card[title="${era}"]`);
    await page.click(`.era-card[title="${era}"]`);
    await waitFor((id) => document.querySelector(`.song-row[data-id="${id}"]`), members[0].id);
  };
  /** The list draws only the rows in view: scrolls until the song's row is there. */
  const showRow = async (id) => {
    for (let top = 0; !(await page.$(`.song-row[data-id="${id}"]`)) && top < 20_000; top += 300) {
      await page.$eval('.table-scroll', (el, t) => (el.scrollTop = t), top);
      await new Promise((r) => setTimeout(r, 50));
    }
    await page.$eval(`.song-row[data-id="${id}"]`, (e) => e.scrollIntoView({ block: 'center' }));
  };
  const setSetting = async (sel) => {
    await page.click('.nav-item[title="settings"]');
    await page.waitForSelector(sel);
    await page.click(sel);
    await waitFor((s) => document.querySelector(s)?.getAttribute('aria-pressed') === 'true', sel);
  };
  const setRange = async (name, value) => {
    await page.click('.nav-item[title="settings"]');
    await page.waitForSelector(`[data-setting=${name}]`);
    await page.$eval(`[data-setting=${name}]`, (e, v) => {
      e.value = String(v);
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
    await waitFor((n, v) => document.querySelector(`[data-setting=${n}]`)?.value === String(v), name, value);
  };
  /** Plays `a` from the era view into `b` and records until `b` has played `after` seconds. */
  const playPair = async (a, b, after) => {
    await openEra();
    await showRow(a.id);
    const recorder = record(pulse);
    await new Promise((r) => setTimeout(r, 300));
    await page.click(`.song-row[data-id="${a.id}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, b.title);
    await new Promise((r) => setTimeout(r, after * 1000));
    await pauseNow();
    const samples = await recorder.stop();
    return samples;
  };

  await step('two songs of one era that are halves of one tone join without a gap', async () => {
    const [a, b] = joined;
    tone(fileOf(a), { frequency: 441, seconds: 4 });
    tone(fileOf(b), { frequency: 441, from: 4, seconds: 3 });
    const samples = await playPair(a, b, 1.5);
    const { first, last } = audible(samples);
    expect(first >= 0, 'nothing was heard');
    // The first song starts on its first sample, so the join is 4 s of samples later.
    const join = first + 4 * RATE;
    const window = Math.round(0.25 * RATE);
    const gap = longestSilence(samples, join - window, join + window);
    const click = largestStep(samples, join - window, join + window);
    const smooth = largestStep(samples, first + 2 * RATE, first + 3 * RATE);
    const anywhere = longestSilence(samples, first, last);
    log(`    heard ${((last - first) / RATE).toFixed(3)} s; silence at the join ${gap.samples} samples; largest step ${click} (within the song ${smooth}); longest silence anywhere ${anywhere.samples} samples at ${((anywhere.at - first) / RATE).toFixed(3)} s`);
    expect(gap.samples < 3, `${gap.samples} samples of silence at the join`);
    expect(click <= smooth * 1.5 + 64, `a click at the join: step ${click}, ${smooth} within the song`);
    expect(await nowTitle() === b.title, 'the queue moved on to the second song');
  });

  await step('repeat one joins the song to itself without a gap', async () => {
    const [a] = joined;
    const repeatIs = (v) => waitFor((want) => document.querySelector('[data-setting=repeat]')?.textContent.trim() === want, v);
    await page.click('.nav-item[title="settings"]');
    while ((await page.$eval('[data-setting=repeat]', (e) => e.textContent.trim())) !== 'one') await page.click('[data-setting=repeat]');
    await openEra();
    const recorder = record(pulse);
    await new Promise((r) => setTimeout(r, 300));
    await page.click(`.song-row[data-id="${a.id}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, a.title);
    await new Promise((r) => setTimeout(r, 9500));
    await pauseNow();
    const samples = await recorder.stop();
    const { first } = audible(samples);
    const window = Math.round(0.25 * RATE);
    const gaps = [4, 8].map((s) => longestSilence(samples, first + s * RATE - window, first + s * RATE + window).samples);
    log(`    silence where it starts again: ${gaps.join(' and ')} samples`);
    expect(gaps.every((g) => g < 3), `gaps of ${gaps.join(', ')} samples`);
    expect(await nowTitle() === a.title, `now ${await nowTitle()}`);
    await page.click('.nav-item[title="settings"]');
    while ((await page.$eval('[data-setting=repeat]', (e) => e.textContent.trim())) !== 'off') await page.click('[data-setting=repeat]');
    await repeatIs('off');
  });

  await step('with "all songs" chosen, the next song crossfades for the set time', async () => {
    await setRange('crossfade', 2);
    await setSetting('[data-transitions=always]');
    const [a, b] = faded;
    tone(fileOf(a), { frequency: 440, seconds: 6 });
    tone(fileOf(b), { frequency: 660, seconds: 6 });
    const samples = await playPair(a, b, 3);
    const window = Math.round(0.05 * RATE);
    const { first, last } = audible(samples);
    let both = 0;
    for (let i = first; i + window < last; i += window) {
      if (levelAt(samples, i, window, 440) > -45 && levelAt(samples, i, window, 660) > -45) both += 0.05;
    }
    log(`    both songs heard together for ${both.toFixed(2)} s`);
    expect(Math.abs(both - 2) <= 0.3, `overlap ${both.toFixed(2)} s, expected 2 s`);
    await setRange('crossfade', 0);
    await setSetting('[data-transitions=catalog]');
  });

  await step('levelling brings songs 12 LU apart within 1 LU, and off leaves them apart', async () => {
    const [a, b, c] = levelled;
    tone(fileOf(a), { frequency: 440, seconds: 5, gain: 0 });
    tone(fileOf(b), { frequency: 440, seconds: 5, gain: -12 });
    // Written before anything plays: the engine decodes the song after b ahead, and a file that
    // is not there yet would be a failed song for as long as it stays prepared.
    tone(fileOf(c), { frequency: 440, seconds: 5, gain: 0 });
    const levels = async (x, y) => {
      const samples = await playPair(x, y, 3);
      const { first } = audible(samples);
      return [rmsDb(samples, first + 2 * RATE, RATE), rmsDb(samples, first + 6.5 * RATE, RATE)];
    };
    const [loud, quiet] = await levels(a, b);
    log(`    levelling per song: ${loud.toFixed(2)} dB and ${quiet.toFixed(2)} dB`);
    expect(Math.abs(loud - quiet) <= 1, `${(loud - quiet).toFixed(2)} dB apart with levelling on`);
    await setSetting('[data-levelling=off]');
    const [loudOff, quietOff] = await levels(b, c).then(([q, l]) => [l, q]);
    log(`    levelling off: ${loudOff.toFixed(2)} dB and ${quietOff.toFixed(2)} dB`);
    expect(Math.abs(loudOff - quietOff - 12) <= 1, `${(loudOff - quietOff).toFixed(2)} dB apart with levelling off`);
    await setSetting('[data-levelling=song]');
  });

  await step('a +6 dB band, set from the keyboard, raises its tone by 6 dB and leaves one two octaves off', async () => {
    encode(fileOf(shaped), `aevalsrc=0.1*sin(2*PI*1000*t)+0.1*sin(2*PI*4000*t):s=${RATE}:d=14`, 'volume=0dB');
    await openEra();
    await showRow(shaped.id);
    const recorder = record(pulse);
    await page.click(`.song-row[data-id="${shaped.id}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, shaped.title);
    await new Promise((r) => setTimeout(r, 2500));
    const switchedAt = Date.now();
    await page.click('.nav-item[title="settings"]');
    await page.waitForSelector('[data-band="1000"]');
    await page.focus('[data-band="1000"]');
    for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowUp');
    await waitFor(() => document.querySelector('[data-band="1000"]')?.getAttribute('aria-valuetext') === '+6 dB');
    const changed = (Date.now() - switchedAt) / 1000;
    await new Promise((r) => setTimeout(r, 2500));
    await pauseNow();
    const samples = await recorder.stop();
    const { first, last } = audible(samples);
    const before = first + Math.round(1.2 * RATE);
    const after = last - Math.round(1.5 * RATE);
    expect(after - before > (changed + 1) * RATE, 'the recording is too short');
    const rise = (hz) => levelAt(samples, after, RATE, hz) - levelAt(samples, before, RATE, hz);
    log(`    1 kHz rose ${rise(1000).toFixed(2)} dB, 4 kHz ${rise(4000).toFixed(2)} dB`);
    expect(Math.abs(rise(1000) - 6) <= 1, `1 kHz rose ${rise(1000).toFixed(2)} dB`);
    expect(Math.abs(rise(4000)) <= 1, `4 kHz moved ${rise(4000).toFixed(2)} dB`);
    await page.click('[data-preset=flat]');
    await waitFor(() => document.querySelector('[data-preset=flat]')?.getAttribute('aria-pressed') === 'true');
  });

  await step('choosing the second output moves the sound there, and its removal brings it back', async () => {
    const [lasting] = faded;
    encode(fileOf(lasting), `sine=frequency=440:duration=40:sample_rate=${RATE}`, 'volume=0dB');
    await openEra();
    await showRow(lasting.id);
    await page.click(`.song-row[data-id="${lasting.id}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, lasting.title);
    await page.click('.nav-item[title="settings"]');
    await page.waitForSelector('[data-action=choose-output]');
    await page.focus('[data-action=choose-output]');
    await page.keyboard.press('Enter');
    await waitFor(() => [...document.querySelectorAll('[data-output]')].some((e) => e.textContent.trim() === 'second'));
    const names = await page.$$eval('[data-output]', (list) => list.map((e) => e.textContent.trim()));
    log(`    outputs: ${names.join(', ')}`);
    const second = await page.$$eval('[data-output]', (list) => list.find((e) => e.textContent.trim() === 'second').dataset.output);
    await page.click(`[data-output="${second}"]`);
    await waitFor((id) => document.querySelector(`[data-output="${id}"]`)?.getAttribute('aria-pressed') === 'true', second);
    await waitFor(() => document.querySelector('[data-role=output-active]')?.textContent.includes('second'));
    await page.$eval('[data-role=output]', (e) => e.scrollIntoView({ block: 'center' }));
    await screenshot(page, shots, 'sound-output');
    const listen = async (seconds) => {
      const on = { rec: record(pulse, 'rec'), second: record(pulse, 'second') };
      await new Promise((r) => setTimeout(r, seconds * 1000));
      const rec = await on.rec.stop();
      return { rec, second: await on.second.stop() };
    };
    const heard = (samples) => {
      const { first, last } = audible(samples);
      return first < 0 ? 0 : (last - first) / RATE;
    };
    // A monitor's first recording starts late, and the move itself takes a few hundred ms on a
    // busy machine: four seconds leave room for both.
    const moved = await listen(4);
    log(`    on the second output: ${heard(moved.second).toFixed(2)} s heard there, ${heard(moved.rec).toFixed(2)} s on the default`);
    expect(heard(moved.second) > 1, 'the second output stayed silent');
    expect(heard(moved.rec) === 0, 'the default output still played');

    // The second output goes away while the song plays.
    const modules = spawnSync('pactl', ['list', 'short', 'modules'], { env: pulse.env, encoding: 'utf8' }).stdout;
    const index = modules.split('\n').find((line) => line.includes('sink_name=second'))?.split('\t')[0];
    expect(index, 'no module for the second sink');
    spawnSync('pactl', ['unload-module', index], { env: pulse.env });
    await waitFor(() => document.querySelector('[data-role=output-note]')?.textContent.includes('default output'));
    const back = record(pulse, 'rec');
    await new Promise((r) => setTimeout(r, 4000));
    const after = await back.stop();
    log(`    after the removal: ${heard(after).toFixed(2)} s heard on the default; note "${await page.$eval('[data-role=output-note]', (e) => e.textContent.trim())}"`);
    expect(heard(after) > 1, 'the default output stayed silent after the removal');
    await pauseNow();
    await page.click('[data-output=""]');
    await waitFor(() => document.querySelector('[data-output=""]')?.getAttribute('aria-pressed') === 'true');
  });

  await step('the sleep timer at the end of the song fades out and stops there', async () => {
    await openEra();
    await showRow(shaped.id);
    const recorder = record(pulse);
    await page.click(`.song-row[data-id="${shaped.id}"] .row-play`);
    await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, shaped.title);
    await setSetting('[data-sleep=song]');
    await waitFor(() => /^sleep \d+:\d\d$/.test(document.querySelector('[data-role=sleep]')?.textContent.trim() ?? ''));
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'play');
    await new Promise((r) => setTimeout(r, 500));
    const samples = await recorder.stop();
    expect(await nowTitle() === shaped.title, `went on to ${await nowTitle()}`);
    expect(!(await page.$('[data-role=sleep]')), 'the timer still shows');
    const { first, last } = audible(samples);
    const early = rmsDb(samples, last - Math.round(12 * RATE), RATE);
    const late = rmsDb(samples, last - Math.round(1.5 * RATE), RATE);
    log(`    heard ${((last - first) / RATE).toFixed(1)} s; 12 s before the end ${early.toFixed(1)} dB, at the end ${late.toFixed(1)} dB`);
    expect(early - late >= 10, `no fade: ${early.toFixed(1)} dB then ${late.toFixed(1)} dB`);
  });

  await step('a song whose host refuses CORS plays plainly, settings says why, one log line', async () => {
    const used = new Set(picked.flat().map((s) => s.id));
    const refused = members.find((s) => !used.has(s.id) && plainPath(s) && ext(s) === 'mp3');
    expect(refused, 'no spare song in the era');
    tone(fileOf(refused), { frequency: 440, seconds: 4 });
    const file = refused.path.slice(refused.path.lastIndexOf('/') + 1);
    const faults = (rules) => fetch(`${service.url}/__faults`, { method: 'POST', body: JSON.stringify(rules) });
    expect((await faults([{ host: 'media', path: file, no_cors: true }])).ok, 'the fault was not taken');
    try {
      await openEra();
      await showRow(refused.id);
      const recorder = record(pulse);
      await page.click(`.song-row[data-id="${refused.id}"] .row-play`);
      await waitFor((t) => document.querySelector('.now-title')?.textContent.trim() === t, refused.title);
      await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
      await new Promise((r) => setTimeout(r, 1500));
      await page.click('.nav-item[title="settings"]');
      await waitFor((t) => document.querySelector('[data-role=sound-plain]')?.textContent.includes(t), refused.title);
      await pauseNow();
      const samples = await recorder.stop();
      const { first, last } = audible(samples);
      expect(first >= 0 && last - first > RATE, `heard ${((last - first) / RATE).toFixed(2)} s`);
      const lines = app.output.join('').split('\n').filter((l) => l.includes('[ui]') && l.includes(file));
      log(`    heard ${((last - first) / RATE).toFixed(2)} s; ${lines.length} log line(s)`);
      expect(lines.length === 1, `log lines:\n${lines.join('\n')}`);
      // Plain playback is no failure: nothing tells the listener something went wrong.
      expect(!(await page.$('.toast')), `a notice: ${await page.$eval('.toast', (e) => e.textContent).catch(() => '')}`);
    } finally {
      await faults([]);
    }
  });

  await step('settings → playback shows the sound settings', async () => {
    await page.click('.nav-item[title="settings"]');
    await page.waitForSelector('[data-role=sound-settings]');
    await page.click('[data-preset=bass]');
    await waitFor(() => document.querySelector('[data-preset=bass]')?.getAttribute('aria-pressed') === 'true');
    await page.$eval('[data-role=equalizer]', (e) => e.scrollIntoView({ block: 'center' }));
    await screenshot(page, shots, 'sound-settings');
    await page.click('[data-preset=flat]');
  });

  expect(errors.length === 0, `the page reported errors:\n${errors.join('\n')}`);
  expect(existsSync(join(app.home, 'local', 'sonveyplayer', 'cache', 'loudness.json')), 'no loudness cache written');
}

await finish('sound', main, () => app);
