import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { relativeTime } from '../shared/format';
import { latestPlays } from './history';
import { library } from './library';

/** The songs played lately, newest first, each at its latest play, in the standard song table. */
export function HistoryView() {
  const data = catalog.value;
  const { history } = library.value;
  const plays = useMemo(() => latestPlays(history), [history]);
  const positions = useMemo(() => plays.map((p) => data.positionOf.get(p.id)).filter((p): p is number => p !== undefined), [data, plays]);
  const playedAt = useMemo(() => new Map(plays.map((p) => [p.id, p.at])), [plays]);
  const now = Date.now() / 1000;
  return (
    <ListView
      kicker="your library"
      title="recently played"
      setKey={`history:${history.length}`}
      belongs={null}
      positions={positions}
      order={null}
      onSort={() => undefined}
      notes={{ label: 'played', of: (song) => relativeTime(playedAt.get(song.id) ?? now, now) }}
      empty={<p>songs you play show up here.</p>}
    />
  );
}
