import { ListView } from './ListView';

const fromCatalog = (song: { id: number }) => song.id > 0;

export function AllSongsView() {
  return <ListView kicker="catalog" title="all songs" setKey="all" belongs={fromCatalog} />;
}
