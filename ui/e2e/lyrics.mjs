#!/usr/bin/env node
// End-to-end run of the lyrics features inside the real player: a phrase typed into the search
// field finds its one song "in the lyrics", pressing it plays from that word with the lyrics panel
// on that line; the panel's follow switch, text sizes and line seeks; the current line on Discord
// (the IPC peer double) with its setting on and the plain activity with it off; the .lrc and .ttml
// beside a download, read by a small independent parser and held against the song's timings; and
// "save lyrics as…" from the song page.
//   node lyrics.mjs --player build/run/sonveyplayer --repo . --work build/e2e [--shots DIR]

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { log, startSuite, prepareDemo, readRows, startPlayer, startService, stopProcess, screenshot } from './harness.mjs';

const { repo, work, player, shots, cleanups, step, expect, finish } = startSuite(process.argv.slice(2));
const CLIENT_ID = '1183471046927351808';
let app = null;

const key = (w) => w.toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[^\p{L}\p{N}]/gu, '');
const linesOf = (text) => text.trim().split('\n').map((l) => l.trim());
const tokensOf = (line) => line.split(/\s+/).filter(Boolean);

/** A word-timed song whose timed words match its text one to one, without an offset, with a
 *  three-word run of one line that no other song's lyrics hold. */
function pickSong(rows) {
  const texts = rows.filter((r) => typeof r.lyrics === 'string').map((r) => ({ id: r.id, folded: ` ${tokensOf(r.lyrics.replace(/\r\n?/g, '\n')).map(key).join(' ')} ` }));
  for (const r of [...rows].sort((a, b) => a.id - b.id)) {
    const sm = r.source_metadata;
    const words = sm && typeof sm === 'object' && !Array.isArray(sm) ? sm.lyricsWordTiming?.words : null;
    if (typeof r.lyrics !== 'string' || r.lyrics.includes('\r') || !Array.isArray(words) || words.length < 20) continue;
    if ('lyricsTimingOffsetMs' in sm || 'lyrics_timing_offset_ms' in sm || /qorvel/i.test(JSON.stringify(r))) continue;
    if (!words.every((w) => typeof w.start === 'number' && typeof w.end === 'number' && typeof w.text === 'string')) continue;
    if (r.id % 97 === 13 || typeof r.song_path !== 'string' || !/\.mp3$/.test(r.song_path.trim()) || typeof r.title !== 'string' || !/^[A-Za-z][A-Za-z ]+$/.test(r.title.trim())) continue;
    const lines = linesOf(r.lyrics);
    const tokens = lines.flatMap(tokensOf);
    if (tokens.length !== words.length || !tokens.every((t, i) => key(t) === key(words[i].text))) continue;
    // A phrase from the third line on, so the jump is well into the song.
    let before = 0;
    for (let li = 0; li < lines.length; li++) {
      const line = tokensOf(lines[li]);
      if (li >= 2 && line.length >= 3) {
        for (let wi = 0; wi + 3 <= line.length; wi++) {
          const phrase = line.slice(wi, wi + 3).map(key);
          if (phrase.some((p) => p.length < 3)) continue;
          const needle = ` ${phrase.join(' ')} `;
          if (texts.filter((t) => t.folded.includes(needle)).length !== 1) continue;
          return { id: r.id, title: r.title.trim(), author: (r.author ?? '').trim() || 'Zephra', lines, phrase: line.slice(wi, wi + 3).join(' '), line: li, first: wi, index: before + wi };
        }
      }
      before += line.length;
    }
  }
  throw new Error('no song in the demo catalog fits the test');
}

/** The peer double, answering on a Unix socket in the player's runtime folder. */
function startPeer(runtime) {
  const child = spawn('python3', [join(repo, 'tools', 'discord_peer.py'), '--dir', runtime, '--index', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('discord_peer.py did not start')), 20_000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (!line.startsWith('control on ')) return;
      clearTimeout(timer);
      resolve({ control: line.slice('control on '.length).trim(), stop: () => stopProcess(child) });
    });
  });
}

// An independent reader of the two files: line and word times in seconds, as Python parses them.
const READER = String.raw`
import json, re, sys
import xml.etree.ElementTree as ET
def lrc_time(t):
    m, s = t.split(':')
    return int(m) * 60 + float(s)
def clock(t):
    h, m, s = t.split(':')
    return int(h) * 3600 + int(m) * 60 + float(s)
lines = []
for raw in open(sys.argv[1], encoding='utf-8').read().splitlines():
    tag = re.match(r'^\[(\d+:\d\d\.\d\d)\](.*)$', raw)
    if not tag:
        continue
    words = [{'at': lrc_time(t), 'text': w.strip()} for t, w in re.findall(r'<(\d+:\d\d\.\d\d)>([^<]*)', tag.group(2)) if w.strip()]
    lines.append({'at': lrc_time(tag.group(1)), 'words': words})
ns = {'tt': 'http://www.w3.org/ns/ttml'}
paragraphs = []
for p in ET.parse(sys.argv[2]).getroot().iter('{http://www.w3.org/ns/ttml}p'):
    spans = [{'begin': clock(s.get('begin')), 'end': clock(s.get('end')), 'text': s.text} for s in p.findall('tt:span', ns)]
    paragraphs.append({'begin': clock(p.get('begin')), 'end': clock(p.get('end')), 'spans': spans})
print(json.dumps({'lrc': lines, 'ttml': paragraphs}))
`;

async function main() {
  const demo = prepareDemo({ repo, work });
  const song = pickSong(readRows(demo));
  log(`test song ${song.id} "${song.title}"`);
  mkdirSync(shots, { recursive: true });
  const home = mkdtempSync(join(tmpdir(), 'sonvey-e2e-lyrics-'));
  cleanups.push(async () => rmSync(home, { recursive: true, force: true }));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const exported = join(home, 'exported.ttml');
  const music = join(home, 'profile', 'Music', 'sonvey player');

  const service = await startService({ repo, data: demo });
  cleanups.push(service.stop);
  const peer = await startPeer(runtime);
  cleanups.push(peer.stop);
  app = await startPlayer({ player, service, home, env: { XDG_RUNTIME_DIR: runtime, SONVEY_PICK_SAVE: exported } });
  cleanups.push(app.stop);
  const page = app.page;
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const waitFor = (fn, ...fnArgs) => page.waitForFunction(fn, { timeout: 30_000, polling: 100 }, ...fnArgs);
  const shot = (name) => screenshot(page, shots, name);
  const activity = async () => (await (await fetch(`${peer.control}/__clients`)).json())[0]?.activity ?? null;
  const activityWhere = async (test, what) => {
    const deadline = Date.now() + 25_000;
    let last = null;
    while (Date.now() < deadline) {
      last = await activity();
      if (last && test(last)) return last;
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`discord never showed ${what}: ${JSON.stringify(last)}`);
  };
  // The page's audio element, to read the position the engine reports.
  await page.evaluate(() => {
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.__audio = this;
      if (!this.__watched) {
        this.__watched = true;
        this.addEventListener('playing', () => (window.__playingAt ??= this.currentTime));
      }
      return play.call(this);
    };
    // Once the song is decoded it plays from samples: a seek then starts a source at its offset.
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (when, offset, ...rest) {
      if (this.buffer && this.buffer.duration > 5) window.__sourceOffset = offset ?? 0;
      return start.call(this, when, offset, ...rest);
    };
  });

  let answer = null;
  await step('the song\'s detail record gives the timings to hold everything against', async () => {
    await waitFor(() => window.bridge?.detail);
    const detail = await page.evaluate(
      (id) =>
        new Promise((resolve) => {
          const b = window.bridge;
          const on = (songId, text) => {
            if (songId !== id) return;
            b.detail.disconnect(on);
            resolve(JSON.parse(text));
          };
          b.detail.connect(on);
          b.getDetail(id);
        }),
      song.id,
    );
    expect(Array.isArray(detail.words) && detail.offsetMs === 0, JSON.stringify(detail).slice(0, 300));
    song.words = detail.words.map(([start, end, text]) => ({ start, end, text }));
    song.word = song.words[song.index];
    log(`phrase "${song.phrase}" on line ${song.line} at ${song.word.start} s`);
  });

  await step('a phrase in quotes finds its one song in the lyrics', async () => {
    await waitFor(() => Number(document.querySelector('.nav-item[title="all songs"] .nav-count')?.textContent.replace(/\D/g, '')) > 0);
    // A fresh player has the lyrics the listener fetches: every song's, from the settings.
    await page.click('.nav-item[title="settings"]');
    await waitFor(() => document.querySelector('[data-action=download-lyrics]'));
    await page.click('[data-action=download-lyrics]');
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('lyrics refreshed for')));
    // What the native side answers, as the page receives it; the index is renewed after the sync.
    const ask = () => page.evaluate(
      (q) =>
        new Promise((resolve) => {
          const b = window.bridge;
          const on = (query, json) => {
            if (query !== q) return;
            b.lyricsFound.disconnect(on);
            resolve(JSON.parse(json));
          };
          b.lyricsFound.connect(on);
          b.searchLyrics(q);
        }),
      `"${song.phrase.toUpperCase()}"`,
    );
    const deadline = Date.now() + 10_000;
    while ((answer = await ask()).length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(answer.length === 1, `one hit: ${JSON.stringify(answer)}`);
    const hit = answer[0];
    expect(JSON.stringify(Object.keys(hit)) === '["id","line","text","start","words"]', JSON.stringify(hit));
    expect(hit.id === song.id && hit.line === song.line && hit.words[0] === song.first && hit.words[1] === song.first + 2, JSON.stringify(hit));
    expect(Math.abs(hit.start - song.word.start) < 0.001, `start ${hit.start} vs ${song.word.start}`);

    await page.click('.search-field input');
    await page.keyboard.type(`"${song.phrase}"`, { delay: 10 });
    await waitFor((id) => document.querySelector(`.lyrics-hit[data-song="${id}"]`), song.id);
    const shown = await page.$$eval('.lyrics-hit', (hs) => hs.map((h) => ({ song: Number(h.dataset.song), marked: [...h.querySelectorAll('mark')].map((m) => m.textContent).join(' '), at: h.querySelector('.lyrics-hit-at')?.textContent })));
    expect(shown.length === 1 && shown[0].song === song.id, JSON.stringify(shown));
    expect(shown[0].marked === song.phrase, `marked "${shown[0].marked}"`);
    const m = Math.floor(song.word.start / 60);
    const s = Math.floor(song.word.start % 60);
    expect(shown[0].at === `${m}:${String(s).padStart(2, '0')}`, `time "${shown[0].at}"`);
    expect((await page.$eval('.lyrics-results h2', (e) => e.textContent)) === 'in the lyrics', 'the section is named');
    await shot('lyrics-search-results');
  });

  await step('a common word shows songs by title and lines in the lyrics together', async () => {
    await page.click('.search-field input', { clickCount: 3 });
    await page.keyboard.type('winter signal', { delay: 10 });
    await waitFor(() => document.querySelector('.lyrics-results')?.dataset.query === 'winter signal' && document.querySelector('.song-row'));
    const table = await page.$eval('.song-table', (e) => e.getBoundingClientRect().height);
    expect(table > 150, `the song table keeps its room (${table} px)`);
    await shot('lyrics-search-with-songs');
    await page.click('.search-field input', { clickCount: 3 });
    await page.keyboard.type(`"${song.phrase}"`, { delay: 10 });
    await waitFor((id) => document.querySelector(`.lyrics-hit[data-song="${id}"]`), song.id);
  });

  await step('pressing the hit plays from the word with the panel on its line', async () => {
    await page.focus(`.lyrics-hit[data-song="${song.id}"]`);
    await page.keyboard.press('Enter');
    await waitFor(() => document.querySelector('.play-button')?.getAttribute('aria-label') === 'pause');
    await waitFor(() => typeof window.__playingAt === 'number');
    const at = await page.evaluate(() => window.__playingAt);
    log(`    the engine reports ${at.toFixed(3)} s at the start, the word starts at ${song.word.start} s (${Math.round((at - song.word.start) * 1000)} ms)`);
    expect(Math.abs(at - song.word.start) <= 0.05, `the engine is at ${at}, the word starts at ${song.word.start}`);
    await waitFor((line) => document.querySelector('.lyrics-panel .lyric-line.active')?.dataset.line === String(line), song.line);
    await shot('lyrics-panel');
  });

  await step('the panel: text sizes, follow off and back, a line pressed seeks to it', async () => {
    await page.click('[data-action=lyrics-size-large]');
    await waitFor(() => document.querySelector('.lyrics-scroll.text-large'));
    await page.click('[data-action=lyrics-follow]');
    await waitFor(() => document.querySelector('[data-action=lyrics-follow]')?.getAttribute('aria-pressed') === 'false');
    await waitFor(() => document.querySelector('.follow-again'));
    // A toast may lie over the panel's foot for a few seconds; the button is pressed from the keyboard.
    await page.focus('.follow-again');
    await page.keyboard.press('Enter');
    await waitFor(() => document.querySelector('[data-action=lyrics-follow]')?.getAttribute('aria-pressed') === 'true');
    const first = song.words[0].start;
    await page.evaluate(() => (window.__sourceOffset = undefined));
    await page.click('.lyrics-panel .lyric-line.timed[data-line="0"]');
    const heard = () => (window.__audio && !window.__audio.paused ? window.__audio.currentTime : window.__sourceOffset);
    await waitFor(`(${heard})() < ${first} + 2`);
    const position = await page.evaluate(heard);
    expect(position >= first - 0.1 && position < song.word.start, `after the seek the audio is at ${position}`);
    await page.click('[data-action=lyrics-size-medium]');
  });

  await step('discord: the current line with the setting on, the plain activity with it off', async () => {
    await page.click('.nav-item[title="settings"]');
    await waitFor(() => document.querySelector('[data-section=discord]'));
    await page.$eval('#discord-client-id', (e) => e.select());
    await page.type('#discord-client-id', CLIENT_ID);
    await page.keyboard.press('Enter');
    await waitFor(() => document.querySelector('[data-role=discord-state]')?.textContent.trim() === 'connected');
    const plain = await activityWhere((a) => a.details === song.title && a.timestamps, 'the song');
    expect(plain.state === song.author, `off: state "${plain.state}"`);
    await page.click('[data-setting=discordLyrics]');
    const lines = new Set(song.lines.filter(Boolean));
    const withLine = await activityWhere((a) => lines.has(a.state), 'a lyric line');
    expect(withLine.details === song.title && withLine.timestamps, JSON.stringify(withLine));
    await page.click('[data-setting=discordLyrics]');
    const back = await activityWhere((a) => a.state === song.author, 'the artist again');
    const { timestamps: t1, ...restBack } = back;
    const { timestamps: t0, ...restPlain } = plain;
    expect(JSON.stringify(restBack) === JSON.stringify(restPlain), `off again: ${JSON.stringify(back)} vs ${JSON.stringify(plain)}`);
    await page.click('.play-button');
  });

  let audioPath = '';
  await step('a download gets .lrc and .ttml beside it with the song\'s timings', async () => {
    await page.evaluate((id) => window.bridge.download(id, ''), song.id);
    await waitFor(() => document.querySelector('.nav-item[title="downloads"] .nav-count')?.textContent.trim() === '1');
    const base = join(music, `${song.author} - ${song.title}`);
    audioPath = `${base}.mp3`;
    const deadline = Date.now() + 15_000;
    while (!(existsSync(`${base}.lrc`) && existsSync(`${base}.ttml`)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    const read = JSON.parse(execFileSync('python3', ['-c', READER, `${base}.lrc`, `${base}.ttml`], { encoding: 'utf8' }));
    const byLine = [];
    let k = 0;
    for (const line of song.lines) {
      const tokens = tokensOf(line);
      if (tokens.length) byLine.push(song.words.slice(k, k + tokens.length));
      k += tokens.length;
    }
    expect(read.lrc.length === byLine.length && read.ttml.length === byLine.length, `${read.lrc.length} lrc and ${read.ttml.length} ttml lines for ${byLine.length}`);
    const near = (a, b, d) => Math.abs(a - b) <= d;
    byLine.forEach((words, i) => {
      const lrc = read.lrc[i];
      const ttml = read.ttml[i];
      expect(near(lrc.at, words[0].start, 0.005) && lrc.words.length === words.length, `lrc line ${i}: ${JSON.stringify(lrc)}`);
      words.forEach((w, j) => {
        expect(near(lrc.words[j].at, w.start, 0.005) && lrc.words[j].text === w.text, `lrc word ${i}.${j}: ${JSON.stringify(lrc.words[j])} vs ${JSON.stringify(w)}`);
        const span = ttml.spans[j];
        expect(near(span.begin, w.start, 0.0005) && near(span.end, w.end, 0.0005) && span.text === w.text, `ttml word ${i}.${j}: ${JSON.stringify(span)} vs ${JSON.stringify(w)}`);
      });
      expect(near(ttml.begin, words[0].start, 0.0005) && near(ttml.end, Math.max(...words.map((w) => w.end)), 0.0005), `ttml line ${i}`);
    });
    await page.evaluate((id) => window.bridge.removeDownload(id, true), song.id);
    await waitFor(() => (document.querySelector('.nav-item[title="downloads"] .nav-count')?.textContent.trim() ?? '0') === '0');
    const gone = Date.now() + 5000;
    while ((existsSync(`${base}.lrc`) || existsSync(audioPath)) && Date.now() < gone) await new Promise((r) => setTimeout(r, 100));
    expect(!existsSync(`${base}.lrc`) && !existsSync(`${base}.ttml`) && !existsSync(audioPath), 'the files went with the download');
  });

  await step('the song page saves the lyrics as TTML', async () => {
    // The song still stands in the player bar; its title leads to its page.
    await page.click('.now-title');
    await waitFor((t) => document.querySelector('.song-title')?.textContent === t, song.title);
    await waitFor(() => document.querySelector('[data-action=save-lyrics]'));
    await page.click('[data-action=save-lyrics]');
    await waitFor(() => [...document.querySelectorAll('.menu [role=menuitem]')].some((b) => b.textContent === 'timed text .ttml'));
    await page.$$eval('.menu [role=menuitem]', (bs) => bs.find((b) => b.textContent === 'timed text .ttml').click());
    await waitFor(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('lyrics saved')));
    const text = readFileSync(exported, 'utf8');
    expect(text.startsWith('<?xml') && text.includes(`<span begin=`), 'the chosen file holds the TTML');
  });

  expect(errors.length === 0, `page errors: ${errors.join(' | ')}`);
}

await finish('lyrics', main, () => app);
