// Discord presence follows the player: the page sends what plays on every start, pause, seek and
// song change, and clears it when nothing is loaded. The native side throttles.

import { effect, signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { mediaBase } from '../app/session';
import { details } from '../catalog/details';
import { imageUrl } from '../catalog/media';
import type { Song, SongDetail } from '../catalog/song';
import { layoutLyrics, type LyricsLayout } from '../lyrics/timing';
import type { Anchor } from '../player/clock';
import { timeAt } from '../player/clock';
import { boolSetting } from '../settings/settings';
import { currentLyricLine, LinePacer } from './lyricLine';

export interface PresencePayload {
  title: string;
  artist: string;
  album: string;
  image: string;
  dur: number;
  pos: number;
  playing: boolean;
  /** The lyric line being sung, only with "show the current lyric line" on. */
  line?: string;
}

export function presenceOf(song: Song | null, isPlaying: boolean, position: number, length: number, base: string): PresencePayload | null {
  if (!song) return null;
  return {
    title: song.title ?? '',
    artist: song.author ?? '',
    album: song.era ?? '',
    image: imageUrl(base, song.img) ?? '',
    dur: length > 0 ? Math.round(length * 1000) / 1000 : 0,
    pos: Math.max(0, Math.round(position * 1000) / 1000),
    playing: isPlaying,
  };
}

export interface PresenceSources {
  currentSong: { value: Song | null };
  playing: { value: boolean };
  duration: { value: number };
  position: { peek(): number };
  seeks: { value: number };
  /** The lyric line to show, paced; null shows the artist. */
  lyricLine?: { value: string | null };
}

export function followPresence(sources: PresenceSources): () => void {
  let last: string | null = null;
  return effect(() => {
    void sources.seeks.value;
    const payload = presenceOf(sources.currentSong.value, sources.playing.value, sources.position.peek(), sources.duration.value, mediaBase());
    const line = sources.lyricLine?.value ?? null;
    if (payload && line !== null) payload.line = line;
    // The position moves on by itself; only what the listener sees change is sent.
    const key = payload ? JSON.stringify({ ...payload, pos: 0 }) + `@${sources.seeks.value}` : '';
    if (key === last) return;
    last = key;
    bridge()?.presence?.(payload ? JSON.stringify(payload) : '');
  });
}

/** The lyric line Discord shows, while "show the current lyric line" is on. */
export const presenceLine = signal<string | null>(null);
/** How often the line is looked at while the setting is on; far below a line's length. */
const LINE_TICK_MS = 250;

export interface LineSources {
  currentSong: { peek(): Song | null };
  duration: { peek(): number };
  anchor: { peek(): Anchor };
  seeks: { peek(): number };
}

/** Keeps `presenceLine` on the line being sung, paced, while the setting is on. */
export function followLyricLine(sources: LineSources): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let pacer = new LinePacer();
  let lastSong = -1;
  let lastSeeks = -1;
  let laidOut: { detail: SongDetail | null; layout: LyricsLayout } | null = null;
  const tick = () => {
    const song = sources.currentSong.peek();
    const entry = song ? details.peek().get(song.id) : undefined;
    const detail = entry?.state === 'ready' ? entry.record : null;
    if (!laidOut || laidOut.detail !== detail) laidOut = { detail, layout: layoutLyrics(detail) };
    const at = timeAt(sources.anchor.peek(), performance.now());
    const jumped = (song?.id ?? -1) !== lastSong || sources.seeks.peek() !== lastSeeks;
    lastSong = song?.id ?? -1;
    lastSeeks = sources.seeks.peek();
    presenceLine.value = pacer.step(Date.now(), currentLyricLine(laidOut.layout, at, sources.duration.peek()), jumped);
  };
  const stopSetting = effect(() => {
    const on = boolSetting('discordLyrics', false);
    if (on && !timer) {
      pacer = new LinePacer();
      timer = setInterval(tick, LINE_TICK_MS);
    } else if (!on && timer) {
      clearInterval(timer);
      timer = null;
      presenceLine.value = null;
    }
  });
  return () => {
    stopSetting();
    if (timer) clearInterval(timer);
  };
}
