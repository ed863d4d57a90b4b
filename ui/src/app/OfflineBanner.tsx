import { catalog } from '../catalog/catalog';
import { Icon } from '../shared/Icon';
import { offline, retryNow } from './network';

/** One offline state for the whole page: the saved catalog and saved songs stay in use, the page
 *  keeps trying, and the raw errors wait behind "details". */
export function OfflineBanner() {
  const state = offline.value;
  if (!state || catalog.value.songs.length === 0) return null;
  return (
    <div class="offline-banner" role="status">
      <div class="offline-line">
        <Icon name="offline" size={17} />
        <span class="offline-text">
          can't reach the catalog — playing what is saved; {state.retrying ? 'trying again…' : 'retrying'}
        </span>
        <button class="pill small" data-action="retry-now" disabled={state.retrying} onClick={retryNow}>
          <Icon name="retry" size={14} /> retry now
        </button>
      </div>
      <details class="offline-details">
        <summary>details</summary>
        <ul>
          {state.details.map((d, i) => (
            <li key={i}>{d}</li>
          ))}
        </ul>
      </details>
    </div>
  );
}
