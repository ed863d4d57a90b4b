import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { library } from './library';

export function PlaylistView({ id }: { id: string }) {
  const data = catalog.value;
  const playlist = library.value.playlists.find((p) => p.id === id);
  const positions = useMemo(
    () => (playlist?.songs ?? []).map((sid) => data.positionOf.get(sid)).filter((p): p is number => p !== undefined),
    [data, playlist],
  );
  return (
    <ListView
      kicker="playlist"
      title={playlist?.name ?? 'playlist'}
      setKey={`playlist:${id}`}
      belongs={null}
      positions={positions}
      order={null}
      onSort={() => undefined}
      art={<div class="view-art liked-art" aria-hidden="true">♪</div>}
      empty={<p>{playlist ? 'add songs from their menu.' : 'this playlist is gone.'}</p>}
    />
  );
}
