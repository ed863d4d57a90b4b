import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { library, setLiked } from './library';
import { formatDay } from '../shared/format';

function when(seconds: number | undefined): string {
  return seconds ? formatDay(seconds) : '';
}

export function LikedView() {
  const data = catalog.value;
  const { likes, likedAt } = library.value;
  // Most recently liked first.
  const positions = useMemo(
    () => likes.slice().reverse().map((id) => data.positionOf.get(id)).filter((p): p is number => p !== undefined),
    [data, likes],
  );
  // Likes of songs the catalog no longer has stay, so nothing the listener chose disappears quietly.
  const gone = likes.filter((id) => !data.positionOf.has(id)).reverse();
  return (
    <ListView
      kicker="your library"
      title="liked songs"
      setKey={`liked:${likes.length}`}
      belongs={null}
      positions={positions}
      download
      order={null}
      onSort={() => undefined}
      art={<div class="view-art liked-art" aria-hidden="true">♥</div>}
      empty={<p>songs you like show up here.</p>}
      after={
        gone.length > 0 && (
          <section class="glass unavailable" aria-label="unavailable liked songs">
            <h2>no longer in the catalog</h2>
            {gone.map((id) => (
              <div key={id} class="unavailable-row" data-id={id}>
                <span class="muted">song #{id}</span>
                <span class="muted small-note">liked {when(likedAt[String(id)])}</span>
                <button class="pill small" onClick={() => setLiked(id, false)}>unlike</button>
              </div>
            ))}
          </section>
        )
      }
    />
  );
}
