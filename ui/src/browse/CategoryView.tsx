import { useMemo } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { categoryLabel, type CategoryKey } from '../catalog/song';
import { ListView } from './ListView';
import { navigate } from './router';

/** Sub-categories of a category, most songs first. */
function subsOf(cat: CategoryKey): Array<[string, number]> {
  const counts = new Map<string, number>();
  for (const song of catalog.value.songs) if (song.cat === cat && song.sub) counts.set(song.sub, (counts.get(song.sub) ?? 0) + 1);
  return [...counts.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
}

export function CategoryView({ cat, sub }: { cat: CategoryKey; sub: string | null }) {
  const data = catalog.value;
  const subs = useMemo(() => subsOf(cat), [data, cat]);
  const total = data.counts.get(cat) ?? 0;
  const chips =
    subs.length > 1 || (subs.length === 1 && subs[0]![1] < total) ? (
      <div class="chips sub-chips">
        <button class="chip" aria-pressed={sub === null} onClick={() => navigate({ view: 'category', cat, sub: null }, { replace: true })}>
          all <span class="count">{total}</span>
        </button>
        {subs.map(([name, n]) => (
          <button key={name} class="chip" aria-pressed={sub === name} onClick={() => navigate({ view: 'category', cat, sub: sub === name ? null : name }, { replace: true })}>
            {name} <span class="count">{n}</span>
          </button>
        ))}
      </div>
    ) : null;
  return (
    <ListView
      kicker="category"
      title={categoryLabel(cat)}
      setKey={`cat:${cat}:${sub ?? ''}`}
      belongs={(song) => song.cat === cat && (sub === null || song.sub === sub)}
      chips={chips}
      empty={<p>no {categoryLabel(cat)} songs{sub ? ` in ${sub}` : ''}.</p>}
    />
  );
}
