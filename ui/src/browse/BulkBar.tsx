import { formatCount } from '../shared/format';
import { useState } from 'preact/hooks';
import { likedIds, setLiked } from '../library/library';
import { playList, queueAdd } from '../player/player';
import { Menu } from '../shared/Menu';
import { songById } from '../catalog/catalog';
import type { Song } from '../catalog/song';
import { canDownload, downloadSongs } from '../downloads/downloads';
import { selectedIds, selectedInOrder, selectOnly } from './selection';
import { playlistItems } from './songMenu';

/** Actions on several selected songs at once; shown while more than one row is selected. */
export function BulkBar({ ids }: { ids: () => number[] }) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const chosen = selectedIds.value;
  if (chosen.size < 2) return null;
  const songs = () => selectedInOrder(chosen, ids());
  const count = songs().length;
  if (count < 2) return null;
  return (
    <div class="bulk-bar glass-strong" role="toolbar" aria-label="selected songs">
      <span class="bulk-count">{formatCount(count)} selected</span>
      <button class="pill small" data-bulk="play" onClick={() => playList(songs(), 0)}>play</button>
      <button class="pill small" data-bulk="queue" onClick={() => queueAdd(songs())}>add to queue</button>
      <button class="pill small" data-bulk="playlist" onClick={(e) => setMenu({ x: e.clientX, y: e.clientY })}>add to playlist</button>
      <button
        class="pill small"
        data-bulk="like"
        onClick={() => {
          for (const id of songs()) if (!likedIds.value.has(id)) setLiked(id, true);
        }}
      >
        like
      </button>
      {canDownload() && (
        <button class="pill small" data-bulk="download" onClick={() => downloadSongs(songs().map((id) => songById(id)).filter((s): s is Song => !!s))}>
          download
        </button>
      )}
      <button class="pill small" data-bulk="clear" onClick={() => selectOnly(null)}>clear</button>
      {menu && <Menu x={menu.x} y={menu.y} items={playlistItems(songs())} onClose={() => setMenu(null)} />}
    </div>
  );
}
