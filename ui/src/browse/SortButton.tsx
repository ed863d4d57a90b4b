import type { SortKey, SortOrder } from '../catalog/sort';
import { Icon } from '../shared/Icon';

export function SortButton({ label, sortKey, order, onSort, class: className }: { label: string; sortKey: SortKey; order: SortOrder | null; onSort: (key: SortKey) => void; class: string }) {
  const active = order?.key === sortKey;
  return (
    <button
      class={`th sortable ${className} ${active ? 'active' : ''}`}
      data-sort={sortKey}
      aria-sort={active ? (order!.dir === 'asc' ? 'ascending' : 'descending') : 'none'}
      title={`sort by ${sortKey}`}
      onClick={() => onSort(sortKey)}
    >
      <span>{label}</span>
      {active && <Icon name={order!.dir === 'asc' ? 'up' : 'down'} size={13} />}
    </button>
  );
}
