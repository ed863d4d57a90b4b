// Discord presence follows the player: the page sends what plays on every start, pause, seek and
// song change, and clears it when nothing is loaded. The native side throttles.

import { effect } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { mediaBase } from '../app/session';
import { imageUrl } from '../catalog/media';
import type { Song } from '../catalog/song';

export interface PresencePayload {
  title: string;
  artist: string;
  album: string;
  image: string;
  dur: number;
  pos: number;
  playing: boolean;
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
}

export function followPresence(sources: PresenceSources): () => void {
  let last: string | null = null;
  return effect(() => {
    void sources.seeks.value;
    const payload = presenceOf(sources.currentSong.value, sources.playing.value, sources.position.peek(), sources.duration.value, mediaBase());
    // The position moves on by itself; only what the listener sees change is sent.
    const key = payload ? JSON.stringify({ ...payload, pos: 0 }) + `@${sources.seeks.value}` : '';
    if (key === last) return;
    last = key;
    bridge()?.presence?.(payload ? JSON.stringify(payload) : '');
  });
}
