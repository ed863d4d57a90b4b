import { catalog, catalogStatus } from '../catalog/catalog';
import { Icon } from '../shared/Icon';
import { bridge } from './session';

/** The catalog service could not be reached: the saved catalog stays in use, and the page says so. */
export function OfflineBanner() {
  const status = catalogStatus.value;
  if (!status.error || catalog.value.songs.length === 0) return null;
  const fetched = catalog.value.fetched;
  const when = fetched > 0 ? new Date(fetched * 1000).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }) : null;
  return (
    <div class="offline-banner" role="status">
      <Icon name="offline" size={17} />
      <span>
        offline: the catalog service can't be reached ({status.error}). showing the saved catalog{when ? ` from ${when}` : ''}.
      </span>
      <button class="pill small" onClick={() => bridge()?.refreshCatalog()}>
        <Icon name="retry" size={14} /> try again
      </button>
    </div>
  );
}
