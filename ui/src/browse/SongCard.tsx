import type { Song } from '../catalog/song';
import { Cover, coverOf } from '../shared/Cover';
import { Icon } from '../shared/Icon';
import { navigate } from './router';

export function SongCard({ song, onPlay }: { song: Song; onPlay: () => void }) {
  return (
    <div class="song-card card-hover" data-rove onDblClick={onPlay}>
      <div class="song-card-art">
        <Cover {...coverOf(song)} size={156} label={song.title} />
        <button class="card-play" title="play" aria-label={`play ${song.title}`} onClick={onPlay}>
          <Icon name="play" size={20} filled />
        </button>
      </div>
      <button class="link song-card-title ellipsis" title={song.title} onClick={() => navigate({ view: 'song', id: song.id })}>
        {song.title}
      </button>
      <div class="song-card-meta muted ellipsis">{song.era ?? song.author}</div>
    </div>
  );
}
