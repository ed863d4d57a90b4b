import { catalog } from '../catalog/catalog';
import { Cover } from '../shared/Cover';
import { ListView } from './ListView';

export function EraView({ era }: { era: string }) {
  const info = catalog.value.eraByName.get(era);
  return (
    <ListView
      kicker="era"
      title={era}
      setKey={`era:${era}`}
      belongs={(song) => song.era === era}
      download
      art={<Cover img={info?.img ?? null} era={era} size={168} label={era} class="view-art" />}
      empty={<p>no songs in this era.</p>}
    />
  );
}
