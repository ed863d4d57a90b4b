// With ?selftest=1 the page checks its own working parts against the real services and leaves its
// verdict in window.__selftestResult for the player to report.

import { h, render } from 'preact';
import { catalog } from '../catalog/catalog';
import { waitForDetail } from '../catalog/details';
import { audioUrl } from '../catalog/media';
import type { Song, SongDetail } from '../catalog/song';
import { LyricsFollower } from '../lyrics/follower';
import { LyricsLines } from '../lyrics/LyricsLines';
import { layoutLyrics } from '../lyrics/timing';
import { bridge, log } from '../bridge/handle';
import { mediaBase, type StartupPayload } from '../app/session';
import { EMPTY_LIBRARY, type LibraryView, type Playlist } from '../library/libraryView';
import { parseJson, type Json } from '../shared/json';

const CATALOG_WAIT_MS = 40_000;
const AUDIO_WAIT_MS = 12_000;

class CheckFailed extends Error {}

function within<T>(ms: number, what: string, work: Promise<T>): Promise<T> {
  return Promise.race([work, new Promise<T>((_, reject) => setTimeout(() => reject(new CheckFailed(`${what} timed out after ${ms} ms`)), ms))]);
}

function waitForCatalog(): Promise<Song[]> {
  return new Promise((resolve) => {
    const look = () => {
      if (catalog.value.songs.length > 0) resolve(catalog.value.songs);
      else setTimeout(look, 100);
    };
    look();
  });
}

function loadAudio(url: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const audio = new Audio();
    audio.muted = true;
    audio.preload = 'metadata';
    audio.addEventListener('loadedmetadata', () => {
      resolve(audio.duration);
      audio.removeAttribute('src');
      audio.load();
    });
    audio.addEventListener('error', () => reject(new CheckFailed(`${url}: ${audio.error?.message || 'media error'}`)));
    audio.src = url;
  });
}

/** Renders the lyrics as the panel does and follows them to the first timed word. */
function renderLyrics(detail: SongDetail): string {
  const layout = layoutLyrics(detail);
  if (layout.kind === 'none') throw new CheckFailed('the detail has no lyrics');
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:320px';
  document.body.appendChild(host);
  try {
    render(h(LyricsLines, { layout }), host);
    const lines = host.querySelectorAll('[data-line]').length;
    if (lines === 0) throw new CheckFailed('no lyric lines rendered');
    if (layout.kind !== 'words') return `${lines} ${layout.kind} lines`;
    const first = layout.words[0]!;
    new LyricsFollower(layout, host, () => undefined).update(first.start - layout.offset + 0.001, false);
    if (!host.querySelector('.w.active')) throw new CheckFailed('the first timed word was not marked');
    return `${lines} lines, ${layout.words.length} timed words`;
  } finally {
    render(null, host);
    host.remove();
  }
}

/** A bridge slot's answer as a promise. */
function ask<T>(call: (answer: (value: T) => void) => void): Promise<T> {
  return within(5000, 'the bridge', new Promise<T>((resolve) => call(resolve)));
}

async function storedLibrary(): Promise<LibraryView> {
  const text = await ask<string>((done) => bridge()!.getLibrary(done));
  return parseJson<LibraryView>(text, EMPTY_LIBRARY);
}

// The round trips leave the library as they found it: a like taken back, a playlist deleted, a
// setting stored again with its own value.
async function likesRoundTrip(songs: Song[]): Promise<string> {
  const before = await storedLibrary();
  const song = songs.find((s) => !before.likes.includes(s.id));
  if (!song) throw new CheckFailed('no song to like');
  await ask<void>((done) => bridge()!.setLiked(song.id, true, () => done()));
  const liked = await storedLibrary();
  await ask<void>((done) => bridge()!.setLiked(song.id, false, () => done()));
  const after = await storedLibrary();
  if (!liked.likes.includes(song.id) || !(String(song.id) in liked.likedAt)) throw new CheckFailed('the like was not stored');
  if (after.likes.includes(song.id)) throw new CheckFailed('the like was not taken back');
  return `song ${song.id}`;
}

async function playlistRoundTrip(songs: Song[]): Promise<string> {
  const ids = songs.slice(0, 2).map((s) => s.id);
  const created = parseJson<Playlist | null>(await ask<string>((done) => bridge()!.createPlaylist('', JSON.stringify(ids), done)), null);
  if (!created?.id) throw new CheckFailed('no playlist was created');
  try {
    if (created.name !== 'New Playlist') throw new CheckFailed(`a blank name gave "${created.name}"`);
    const changed = parseJson<Playlist | null>(
      await ask<string>((done) => bridge()!.updatePlaylist(created.id, JSON.stringify({ name: 'self-test', songs: ids.slice().reverse() }), done)),
      null,
    );
    if (changed?.name !== 'self-test' || JSON.stringify(changed.songs) !== JSON.stringify(ids.slice().reverse())) throw new CheckFailed('the change was not stored');
  } finally {
    const removed = await ask<boolean>((done) => bridge()!.deletePlaylist(created.id, done));
    if (!removed) throw new CheckFailed('the playlist could not be deleted');
  }
  const after = await storedLibrary();
  if (after.playlists.some((p) => p.id === created.id)) throw new CheckFailed('the deleted playlist is still there');
  return `playlist ${created.id}`;
}

async function settingsRoundTrip(): Promise<string> {
  const read = async () => parseJson<Record<string, Json>>(await ask<string>((done) => bridge()!.getSettings(done)), {});
  const before = await read();
  const glass = before['glass'] ?? 'full';
  await ask<void>((done) => bridge()!.setSetting('glass', JSON.stringify(glass), () => done()));
  const after = await read();
  if (JSON.stringify(after['glass']) !== JSON.stringify(glass)) throw new CheckFailed('the setting did not come back');
  if (typeof after['volume'] !== 'number') throw new CheckFailed('the default volume is missing');
  return `${Object.keys(after).length} settings`;
}

export async function runSelftest(payload: StartupPayload): Promise<void> {
  const checks: SelftestCheck[] = [];
  const check = async (name: string, work: () => Promise<string> | string): Promise<boolean> => {
    const t0 = performance.now();
    try {
      const detail = await work();
      checks.push({ name, ok: true, detail, ms: Math.round(performance.now() - t0) });
      return true;
    } catch (e) {
      checks.push({ name, ok: false, detail: e instanceof Error ? e.message : String(e), ms: Math.round(performance.now() - t0) });
      return false;
    }
  };

  await check('channel', () => {
    if (!bridge()) throw new CheckFailed('no bridge');
    return 'bridge connected';
  });
  await check('payload', () => {
    if (!payload.app?.version || typeof payload.settings !== 'object' || typeof payload.catalog?.count !== 'number') throw new CheckFailed('payload incomplete');
    if (!payload.app.mediaBase) throw new CheckFailed('payload names no media host');
    return `version ${payload.app.version}, ${payload.catalog.count} songs cached`;
  });
  let songs: Song[] = [];
  await check('catalog', async () => {
    songs = await within(CATALOG_WAIT_MS, 'the catalog', waitForCatalog());
    return `${songs.length} songs`;
  });
  const withLyrics = songs.find((s) => s.wt && s.path) ?? songs.find((s) => s.lyr && s.path) ?? songs[0];
  let detail: SongDetail | null = null;
  await check('detail', async () => {
    if (!withLyrics) throw new CheckFailed('no song to ask for');
    const entry = await within(15_000, 'the detail', waitForDetail(withLyrics.id));
    if (entry.state !== 'ready') throw new CheckFailed(entry.state === 'error' ? entry.message : 'no answer');
    detail = entry.record;
    return `song ${withLyrics.id}${entry.record.offline ? ' (offline)' : ''}`;
  });
  await check('audio', async () => {
    const candidates = [withLyrics, ...songs.filter((s) => s.path)].filter((s): s is Song => !!s && !!s.path).slice(0, 3);
    let last = 'no song with audio';
    for (const song of candidates) {
      try {
        const seconds = await within(AUDIO_WAIT_MS, 'the audio', loadAudio(audioUrl(mediaBase(), song.path)));
        return `song ${song.id}: ${seconds.toFixed(1)} s`;
      } catch (e) {
        last = e instanceof Error ? e.message : String(e);
      }
    }
    throw new CheckFailed(last);
  });
  await check('lyrics', () => {
    if (!detail) throw new CheckFailed('no detail to render');
    return renderLyrics(detail);
  });
  await check('likes', () => likesRoundTrip(songs));
  await check('playlists', () => playlistRoundTrip(songs));
  await check('settings', settingsRoundTrip);

  const ok = checks.every((c) => c.ok);
  window.__selftestResult = { ok, checks };
  log(ok ? 'info' : 'error', `selftest ${ok ? 'passed' : 'failed'}: ${checks.map((c) => `${c.name} ${c.ok ? 'ok' : `FAILED (${c.detail})`}`).join(', ')}`);
}
