import type { Song } from '../catalog/song';

export function LyricsMark({ song }: { song: Pick<Song, 'lyr' | 'wt' | 'est'> }) {
  if (song.wt) {
    return (
      <span class={`lyr-mark wt${song.est ? ' est' : ''}`} title={song.est ? 'word-timed lyrics (estimated)' : 'word-timed lyrics'} aria-label="word-timed lyrics">
        W
      </span>
    );
  }
  if (song.lyr) {
    return (
      <span class="lyr-mark" title="lyrics" aria-label="lyrics">
        L
      </span>
    );
  }
  return null;
}
