// Last.fm follows the player: now-playing when a song starts, and a scrobble once it counts as
// played: longer than 30 seconds, and heard for half its length or four minutes, whichever comes
// first.

import { bridge } from '../bridge/handle';
import type { Song } from '../catalog/song';
import { followListening, type ListeningSources } from '../player/listening';

export { PlayTracker } from '../player/listening';

export const MIN_LENGTH = 30;
export const MAX_NEEDED = 240;

/** Seconds of listening after which a song of this length counts as played; null: it never does. */
export function neededSeconds(length: number): number | null {
  if (!(length > MIN_LENGTH)) return null;
  return Math.min(length / 2, MAX_NEEDED);
}

export function trackPayload(song: Song, length: number) {
  return { artist: song.author ?? '', track: song.title ?? '', album: song.era ?? '', duration: length > 0 ? Math.round(length) : 0 };
}

export type ScrobbleSources = ListeningSources;

export function followScrobbles(sources: ScrobbleSources, now: () => number = () => Date.now() / 1000): () => void {
  return followListening(sources, neededSeconds, {
    started(song) {
      bridge()?.lastfmNowPlaying?.(JSON.stringify(trackPayload(song, sources.duration.peek() || song.dur)));
    },
    played(song, length, play) {
      bridge()?.lastfmScrobble?.(JSON.stringify({ ...trackPayload(song, length), timestamp: play.startedAt }));
    },
  }, now);
}
