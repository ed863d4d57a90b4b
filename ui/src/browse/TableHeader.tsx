import { memo } from 'preact/compat';
import type { SortKey, SortOrder } from '../catalog/sort';
import { SortButton } from './SortButton';

function TableHeaderView({ order, onSort, compact, local, notesLabel }: { order: SortOrder | null; onSort: (key: SortKey) => void; compact: boolean; local?: boolean; notesLabel?: string | undefined }) {
  if (local) {
    return (
      <div class="table-head row-grid" role="row">
        <span class="th c-idx">#</span>
        <span class="th c-cover" />
        <span class="th c-title">{compact ? 'title · artist' : 'title'}</span>
        <span class="th c-author">artist</span>
        <span class="th c-era">{compact ? 'album · track' : 'album'}</span>
        <span class="th c-cat">track</span>
        <span class="th c-len">length</span>
        <span class="th c-plays">added</span>
        <span class="th c-marks" />
        <span class="th c-like" />
        <span class="th c-dl" />
        <span class="th c-more" />
      </div>
    );
  }
  return (
    <div class="table-head row-grid" role="row">
      <SortButton label="#" sortKey="newest" order={order} onSort={onSort} class="c-idx" />
      <span class="th c-cover" />
      <SortButton label={compact ? 'title · author' : 'title'} sortKey="title" order={order} onSort={onSort} class="c-title" />
      <span class="th c-author">author</span>
      <SortButton label={compact ? 'era · category' : 'era'} sortKey="era" order={order} onSort={onSort} class="c-era" />
      <span class="th c-cat">category</span>
      <SortButton label="length" sortKey="length" order={order} onSort={onSort} class="c-len" />
      {notesLabel ? <span class="th c-plays">{notesLabel}</span> : <SortButton label="plays" sortKey="plays" order={order} onSort={onSort} class="c-plays" />}
      <span class="th c-marks" title="lyrics">lyrics</span>
      <span class="th c-like" />
      <span class="th c-dl" />
      <span class="th c-more" />
    </div>
  );
}

/** The table renders on every scrolled frame; its header only when its own props change. */
export const TableHeader = memo(TableHeaderView);
