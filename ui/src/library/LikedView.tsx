import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { library } from './library';

export function LikedView() {
  const data = catalog.value;
  const likes = library.value.likes;
  // Most recently liked first.
  const positions = useMemo(
    () => likes.slice().reverse().map((id) => data.positionOf.get(id)).filter((p): p is number => p !== undefined),
    [data, likes],
  );
  return (
    <ListView
      kicker="your library"
      title="liked songs"
      setKey="liked"
      belongs={null}
      positions={positions}
      order={null}
      onSort={() => undefined}
      art={<div class="view-art liked-art" aria-hidden="true">♥</div>}
      empty={<p>songs you like show up here.</p>}
    />
  );
}
