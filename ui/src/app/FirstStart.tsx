import { bridge } from '../bridge/handle';
import { catalogStatus } from '../catalog/catalog';
import { formatCount } from '../shared/format';

/** The first start has no saved catalog: the page shows the refresh coming in. */
export function FirstStart() {
  const status = catalogStatus.value;
  const p = status.progress;
  const fraction = p && p.total > 0 ? Math.min(1, p.loaded / p.total) : null;
  const failed = status.error !== null && !p;
  return (
    <section class="first-start">
      <div class="first-card glass">
        <div class="kicker">first start</div>
        <h1 class="hero-title">{failed ? "can't reach the catalog." : 'fetching the catalog…'}</h1>
        <p class="muted">
          {failed
            ? `${status.error}. the player keeps the catalog once it has it, so this only happens the first time.`
            : p
              ? p.total > 0
                ? `${formatCount(p.loaded)} of ${formatCount(p.total)} songs`
                : `${formatCount(p.loaded)} songs so far`
              : 'asking the catalog service for the songs'}
        </p>
        {!failed && (
          <div class={`progress${fraction === null ? ' indeterminate' : ''}`} role="progressbar" aria-valuemin={0} aria-valuemax={p?.total ?? 0} aria-valuenow={p?.loaded ?? 0}>
            <div class="progress-fill" style={fraction === null ? undefined : { transform: `scaleX(${fraction})` }} />
          </div>
        )}
        {failed && (
          <button class="pill primary" onClick={() => bridge()?.refreshCatalog()}>
            try again
          </button>
        )}
      </div>
    </section>
  );
}
