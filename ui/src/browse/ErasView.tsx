import { formatCount } from '../shared/format';
import { catalog } from '../catalog/catalog';
import { useRoving } from '../shared/roving';
import { EraCard } from './EraCard';

export function ErasView() {
  const eras = catalog.value.eras;
  const grid = useRoving<HTMLDivElement>('grid');
  return (
    <section class="page">
      <header class="page-head">
        <div class="kicker">catalog</div>
        <h1 class="view-title">eras</h1>
        <div class="view-sub muted">{formatCount(eras.length)} eras, oldest first</div>
      </header>
      <div class="era-grid" ref={grid}>
        {eras.map((era) => (
          <EraCard key={era.name} era={era} size={184} rove />
        ))}
      </div>
    </section>
  );
}
