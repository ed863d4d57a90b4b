import type { Era } from '../catalog/eras';
import { Cover } from '../shared/Cover';
import { formatCount } from '../shared/format';
import { navigate } from './router';

/** `rove`: one card of a shelf the arrows walk. */
export function EraCard({ era, size, rove }: { era: Era; size: number; rove?: boolean }) {
  return (
    <button class="era-card card-hover" data-rove={rove || undefined} onClick={() => navigate({ view: 'era', era: era.name })} title={era.name}>
      <Cover img={era.img} era={era.name} size={size} label={era.name} class="era-cover" />
      <span class="era-name ellipsis" title={era.name}>{era.name}</span>
      <span class="era-meta muted">{formatCount(era.count)} songs</span>
    </button>
  );
}
