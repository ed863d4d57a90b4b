import { app, bridge } from '../app/session';
import { Icon } from '../shared/Icon';
import { GLASS_LEVELS, glassLevel, saveSetting } from './settings';

const GLASS_TEXT: Record<string, string> = {
  full: 'full glass: blurred panels over the moving colour field',
  lite: 'lite: a still colour field and firmer panels',
  off: 'off: solid panels, no colour field',
};

export function SettingsView() {
  const level = glassLevel();
  const info = app.value;
  return (
    <section class="page settings-page">
      <header class="page-head">
        <div class="kicker">sonvey player</div>
        <h1 class="view-title">settings</h1>
      </header>
      <div class="glass settings-card">
        <h2>look</h2>
        <div class="chips" role="radiogroup" aria-label="glass">
          {GLASS_LEVELS.map((g) => (
            <button key={g} class="chip" role="radio" aria-checked={level === g} aria-pressed={level === g} data-glass={g} onClick={() => saveSetting('glass', g)}>
              {g}
            </button>
          ))}
        </div>
        <p class="muted">{GLASS_TEXT[level]}</p>
      </div>
      <div class="glass settings-card">
        <h2>about</h2>
        <p>
          {info?.name ?? 'sonvey player'} {info?.version ?? ''}
        </p>
        <p class="muted small-note">data: {info?.dataDir ?? ''}</p>
        <button class="pill small" onClick={() => bridge()?.openLogs()}>
          <Icon name="logs" size={15} /> open the log folder
        </button>
      </div>
    </section>
  );
}
