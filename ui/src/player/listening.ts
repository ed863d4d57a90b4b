// Listening time of one play: the position moving forward while the song plays. A seek moves it
// without counting, so skipping through a song never makes it played. Play counts and scrobbles
// each apply their own rule to it.

import { effect, type ReadonlySignal } from '@preact/signals';
import type { Song } from '../catalog/song';

/** Seconds of listening after which a song of this length counts; null: it never does. */
export type PlayedRule = (length: number) => number | null;

/** One play of one song, from its start to the next. */
export class PlayTracker {
  heard = 0;
  counted = false;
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

  due(length: number, rule: PlayedRule): boolean {
    const needed = rule(length);
    return !this.counted && needed !== null && this.heard >= needed;
  }
}

export interface ListeningSources {
  currentSong: ReadonlySignal<Song | null>;
  playing: ReadonlySignal<boolean>;
  duration: ReadonlySignal<number>;
  position: ReadonlySignal<number>;
  seeks: ReadonlySignal<number>;
  /** Counts the starts of a song, one per play. */
  starts: ReadonlySignal<number>;
}

export interface ListeningHandlers {
  started?: (song: Song, play: PlayTracker) => void;
  /** Called once per play, when the rule says it counts. */
  played: (song: Song, length: number, play: PlayTracker) => void;
}

export function followListening(sources: ListeningSources, rule: PlayedRule, handlers: ListeningHandlers, now: () => number = () => Date.now() / 1000): () => void {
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
    if (song) handlers.started?.(song, play);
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
    if (play.due(length, rule)) {
      play.counted = true;
      handlers.played(song, length, play);
    }
  });
  return () => {
    stopStarts();
    stopHeard();
  };
}
