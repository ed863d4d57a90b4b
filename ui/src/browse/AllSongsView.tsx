import { ListView } from './ListView';

export function AllSongsView() {
  return <ListView kicker="catalog" title="all songs" setKey="all" belongs={null} />;
}
