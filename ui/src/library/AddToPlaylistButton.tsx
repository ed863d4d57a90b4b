import { useState } from 'preact/hooks';
import { playlistItems } from '../browse/songMenu';
import { Icon } from '../shared/Icon';
import { Menu } from '../shared/Menu';

/** A plus that offers the listener's playlists for one song. */
export function AddToPlaylistButton({ id }: { id: number }) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  return (
    <>
      <button
        class="round add-to-playlist"
        title="add to a playlist"
        aria-label="add to a playlist"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          // The player sits at the bottom: the menu opens upwards.
          setMenu({ x: r.left, y: r.top - 8 - 36 * (playlistItems([id]).length) });
        }}
      >
        <Icon name="plus" size={18} />
      </button>
      {menu && <Menu x={menu.x} y={menu.y} items={playlistItems([id])} onClose={() => setMenu(null)} />}
    </>
  );
}
