import { useState } from 'preact/hooks';
import { refreshCatalogNow, refreshOutcome } from '../app/network';
import { Icon } from '../shared/Icon';

/** "refresh now" with its outcome: busy until the refresh it started ends, then how it went. */
export function RefreshCatalog() {
  const [startedAfter, setStartedAfter] = useState<number | null>(null);
  const outcome = refreshOutcome.value;
  const busy = startedAfter !== null && outcome.n <= startedAfter;
  const ended = startedAfter !== null && !busy;
  return (
    <div class="refresh-catalog">
      <button
        class="pill small"
        data-action="refresh-catalog"
        disabled={busy}
        aria-busy={busy}
        onClick={() => {
          setStartedAfter(refreshOutcome.value.n);
          refreshCatalogNow();
        }}
      >
        <Icon name="retry" size={15} /> {busy ? 'refreshing…' : 'refresh now'}
      </button>
      {ended && (
        <span class={`small-note${outcome.ok ? ' muted' : ' err'}`} role="status" data-role="refresh-outcome">
          {outcome.ok ? 'the catalog is up to date' : `refresh failed: ${outcome.error ?? 'unknown error'}`}
        </span>
      )}
    </div>
  );
}
