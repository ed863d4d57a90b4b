// A play counts in the library's history and play counts once the song has really been heard:
// 30 seconds or half its length, whichever comes first, and the whole of a song shorter than 30
// seconds. Songs skipped through add nothing.

import { bridge } from '../bridge/handle';
import { notePlayed } from '../library/library';
import { followListening, type ListeningSources } from './listening';

export const COUNT_AFTER = 30;
/** Heard time is read a frame at a time; the very end of a short song may fall between readings. */
const END_SLACK = 0.75;

export function playCountSeconds(length: number): number | null {
  if (!(length > 0)) return COUNT_AFTER;
  if (length < COUNT_AFTER) return Math.max(0, length - END_SLACK);
  return Math.min(COUNT_AFTER, length / 2);
}

export function followPlays(sources: ListeningSources): () => void {
  return followListening(sources, playCountSeconds, {
    played(song) {
      bridge()?.recordPlay(song.id, () => notePlayed(song.id));
    },
  });
}
