import { formatDayTime } from '../shared/format';
import { bridge } from '../bridge/handle';
import { app } from '../app/session';
import { catalog, catalogSongCount } from '../catalog/catalog';
import { autoplay, cycleRepeat, nativePlayback, repeat, setVolume, shuffle, toggleShuffle, volume } from '../player/player';
import { Icon } from '../shared/Icon';
import { AboutSection } from './AboutSection';
import { DiscordSettings } from './DiscordSettings';
import { LastfmSettings } from './LastfmSettings';
import { LocalSection } from '../local/LocalSection';
import { DownloadsSection } from '../downloads/DownloadsSection';
import { LyricsSection } from '../lyrics/LyricsSection';
import { SettingsSwitch } from './SettingsSwitch';
import { SoundSettings } from './SoundSettings';
import { RefreshCatalog } from './RefreshCatalog';
import { boolSetting, GLASS_LEVELS, glassLevel, saveSetting } from './settings';

const GLASS_TEXT: Record<string, string> = {
  full: 'full glass: blurred panels over the moving colour field',
  lite: 'lite: a still colour field and firmer panels',
  off: 'off: solid panels, no colour field',
};

function refreshedAt(seconds: number): string {
  return seconds > 0 ? formatDayTime(seconds) : 'never';
}

// Sections for features the player grows later (downloads, lyrics, local music, presence,
// scrobbling, updates) are added beside these as those features arrive.
export function SettingsView() {
  const level = glassLevel();
  const info = app.value;
  const data = catalog.value;
  return (
    <section class="page settings-page">
      <header class="page-head">
        <div class="kicker">sonvey player</div>
        <h1 class="view-title">settings</h1>
      </header>
      <div class="glass settings-card" data-section="appearance">
        <h2>appearance</h2>
        <div class="chips" role="radiogroup" aria-label="glass">
          {GLASS_LEVELS.map((g) => (
            <button key={g} class="chip" role="radio" aria-checked={level === g} aria-pressed={level === g} data-glass={g} onClick={() => saveSetting('glass', g)}>
              {g}
            </button>
          ))}
        </div>
        <p class="muted">{GLASS_TEXT[level]}</p>
        <SettingsSwitch
          name="gpu"
          label="GPU acceleration"
          on={!boolSetting('gpuOff', false)}
          onChange={(on) => saveSetting('gpuOff', !on)}
          note="takes effect at next start"
        />
        <SettingsSwitch name="sidebar" label="collapse the side bar" on={boolSetting('sidebarCollapsed', false)} onChange={(on) => saveSetting('sidebarCollapsed', on)} />
      </div>
      <div class="glass settings-card" data-section="playback">
        <h2>playback</h2>
        <label class="settings-row">
          <span>volume</span>
          <input
            class="volume-slider"
            type="range"
            min={0}
            max={100}
            step={1}
            data-setting="volume"
            aria-label="volume"
            value={Math.round(volume.value * 100)}
            style={{ '--v': String(volume.value) }}
            onInput={(e) => setVolume(Number(e.currentTarget.value) / 100)}
          />
          <span class="tabular muted">{Math.round(volume.value * 100)}%</span>
        </label>
        <SettingsSwitch
          name="autoplay"
          label="when the queue ends, go on with the same era"
          on={autoplay.value}
          onChange={(on) => saveSetting('autoplay', on)}
        />
        <SettingsSwitch
          name="nativePlayback"
          label="Play through the system audio player"
          on={nativePlayback.value}
          onChange={(on) => saveSetting('nativePlayback', on)}
          note="the song goes on where it is"
        />
        <SettingsSwitch name="shuffle" label="shuffle" on={shuffle.value} onChange={() => toggleShuffle()} />
        <div class="settings-row">
          <span>repeat</span>
          <button class="chip" data-setting="repeat" aria-pressed={repeat.value !== 'off'} onClick={cycleRepeat}>
            {repeat.value}
          </button>
        </div>
        <SoundSettings />
      </div>
      <DownloadsSection />
      <LyricsSection />
      <LocalSection />
      <DiscordSettings />
      <LastfmSettings />
      <div class="glass settings-card" data-section="about">
        <h2>about</h2>
        <p data-role="version">
          {info?.name ?? 'sonvey player'} {info?.version ?? ''}
        </p>
        <AboutSection />
        <p class="muted small-note">data: {info?.dataDir ?? ''}</p>
        <p class="muted small-note">logs: {info?.logDir ?? ''}</p>
        <button class="pill small" onClick={() => bridge()?.openLogs()}>
          <Icon name="logs" size={15} /> open logs
        </button>
        <p class="muted small-note" data-role="catalog-info">
          catalog: {catalogSongCount(data)} songs, last refreshed {refreshedAt(data.fetched)}
        </p>
        <RefreshCatalog />
      </div>
    </section>
  );
}
