// Last.fm follows the player: now-playing when a song starts, and a scrobble once it counts as
// played: longer than 30 seconds, and heard for half its length or four minutes, whichever comes
// first. Heard time is the position moving forward while it plays; a seek moves it without
// counting.

import { effect, type ReadonlySignal } from '@preact/signals';
import { bridge } from '../app/session';
import type { Song } from '../catalog/song';

export const MIN_LENGTH = 30;
export const MAX_NEEDED = 240;

/** Seconds of listening after which a song of this length counts as played; null: it never does. */
export function neededSeconds(length: number): number | null {
  if (!(length > MIN_LENGTH)) return null;
  return Math.min(length / 2, MAX_NEEDED);
}

/** One play of one song, from its start to the next. */
export class PlayTracker {
  heard = 0;
  scrobbled = false;
  private at: number | null = null;

  constructor(readonly startedAt: number) {}

  /** A reading of the position while playing; `jumped` when a seek came since the last one. */
  observe(position: number, jumped: boolean): void {
    if (this.at !== null && !jumped && position > this.at) this.heard += Math.min(position - this.at, 30);
    this.at = position;
  }

  /** A pause or a seek: the next reading starts afresh. */
  rest(): void {
    this.at = null;
  }

  due(length: number): boolean {
    const needed = neededSeconds(length);
    return !this.scrobbled && needed !== null && this.heard >= needed;
  }
}

export function trackPayload(song: Song, length: number) {
  return { artist: song.author ?? '', track: song.title ?? '', album: song.era ?? '', duration: length > 0 ? Math.round(length) : 0 };
}

export interface ScrobbleSources {
  currentSong: ReadonlySignal<Song | null>;
  playing: ReadonlySignal<boolean>;
  duration: ReadonlySignal<number>;
  position: ReadonlySignal<number>;
  seeks: ReadonlySignal<number>;
  /** Counts the starts of a song, one per play. */
  starts: ReadonlySignal<number>;
}

export function followScrobbles(sources: ScrobbleSources, now: () => number = () => Date.now() / 1000): () => void {
  let play: PlayTracker | null = null;
  let song: Song | null = null;
  let seeks = 0;
  const stopStarts = effect(() => {
    const count = sources.starts.value;
    if (count === 0) return;
    // Only a start makes a new play: the rest is read without following it.
    song = sources.currentSong.peek();
    play = new PlayTracker(Math.floor(now()));
    seeks = sources.seeks.peek();
    if (song) bridge()?.lastfmNowPlaying?.(JSON.stringify(trackPayload(song, sources.duration.peek() || song.dur)));
  });
  const stopHeard = effect(() => {
    const position = sources.position.value;
    const isPlaying = sources.playing.value;
    const seekCount = sources.seeks.value;
    if (!play || !song || sources.currentSong.value?.id !== song.id) return;
    if (!isPlaying) {
      play.rest();
      return;
    }
    play.observe(position, seekCount !== seeks);
    seeks = seekCount;
    const length = sources.duration.value || song.dur;
    if (play.due(length)) {
      play.scrobbled = true;
      bridge()?.lastfmScrobble?.(JSON.stringify({ ...trackPayload(song, length), timestamp: play.startedAt }));
    }
  });
  return () => {
    stopStarts();
    stopHeard();
  };
}
