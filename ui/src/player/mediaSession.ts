// The system's media controls (MPRIS, the Windows media overlay) show what the player shows,
// whichever engine plays: the page tells the native side on every change that matters to them.

import { effect } from '@preact/signals';
import { bridge } from '../bridge/handle';
import { mediaBase } from '../app/session';
import { imageUrl } from '../catalog/media';
import type { Song } from '../catalog/song';
import type { Queue, Repeat } from './queue';

export interface MediaSessionState {
  status: 'playing' | 'paused' | 'stopped';
  id: number;
  title: string;
  artist: string;
  album: string;
  length: number;
  position: number;
  art: string | null;
  canNext: boolean;
  canPrevious: boolean;
}

export function sessionOf(
  song: Song | null, isPlaying: boolean, position: number, length: number, queue: Queue, repeat: Repeat, base: string,
): MediaSessionState {
  if (!song) {
    return { status: 'stopped', id: 0, title: '', artist: '', album: '', length: 0, position: 0, art: null, canNext: false, canPrevious: false };
  }
  return {
    status: isPlaying ? 'playing' : 'paused',
    id: song.id,
    title: song.title,
    artist: song.author ?? '',
    album: song.era ?? '',
    length: length > 0 ? length : 0,
    position: Math.max(0, position),
    art: imageUrl(base, song.img),
    canNext: queue.pos < queue.items.length - 1 || (repeat !== 'off' && queue.items.length > 0),
    // "previous" at the first song starts it again, so it is always there while a song is loaded.
    canPrevious: true,
  };
}

export interface SessionSources {
  currentSong: { value: Song | null };
  playing: { value: boolean };
  duration: { value: number };
  position: { peek(): number };
  queue: { value: Queue };
  repeat: { value: Repeat };
  seeks: { value: number };
}

/** Sends the session whenever the song, its state, its length, the queue or a seek changes it. */
export function followMediaSession(sources: SessionSources): () => void {
  let last = '';
  return effect(() => {
    void sources.seeks.value;
    const state = sessionOf(
      sources.currentSong.value, sources.playing.value, sources.position.peek(), sources.duration.value,
      sources.queue.value, sources.repeat.value, mediaBase(),
    );
    const text = JSON.stringify(state);
    if (text === last) return;
    last = text;
    bridge()?.mediaSession(text);
  });
}
