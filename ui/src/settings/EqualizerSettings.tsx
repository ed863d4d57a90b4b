// The equaliser in settings → playback: the response curve, a slider per band and the preamp,
// the presets and the listener's own. Every control is a native input or button, so the keyboard
// reaches all of it.

import { useState } from 'preact/hooks';
import { BAND_LIMIT, BANDS, bandX, PRESETS, responsePath, sameEqualizer, type EqualizerSetting } from '../sound/equalizer';
import { changeEqualizer, deleteOwnPreset, equalizerNow, ownPresets, saveOwnPreset } from '../sound/equalizerState';

const WIDTH = 520;
const HEIGHT = 120;

const label = (hz: number) => (hz >= 1000 ? `${hz / 1000}k` : String(hz));
const signed = (db: number) => `${db > 0 ? '+' : ''}${db} dB`;

function BandSlider({ name, label: aria, text, value, disabled, onChange }: { name: string; label: string; text: string; value: number; disabled: boolean; onChange: (db: number) => void }) {
  return (
    <label class="eq-band">
      <input
        type="range"
        class="eq-slider"
        min={-BAND_LIMIT}
        max={BAND_LIMIT}
        step={0.5}
        value={value}
        aria-label={aria}
        aria-valuetext={signed(value)}
        data-band={name}
        disabled={disabled}
        onInput={(e) => onChange(Number(e.currentTarget.value))}
      />
      <span class="tabular muted">{text}</span>
    </label>
  );
}

export function EqualizerSettings({ disabled }: { disabled: boolean }) {
  const eq = equalizerNow.value;
  const own = ownPresets.value;
  const [name, setName] = useState('');
  const setBand = (i: number, db: number) => changeEqualizer({ preamp: eq.preamp, bands: eq.bands.map((v, j) => (j === i ? db : v)) });
  const choose = (preset: EqualizerSetting) => changeEqualizer({ preamp: preset.preamp, bands: [...preset.bands] }, 0);
  return (
    <div class="equalizer" data-role="equalizer">
      <div class="settings-row">
        <span>equaliser</span>
        <div class="chips" role="radiogroup" aria-label="equaliser presets">
          {[...PRESETS, ...own].map((p, i) => (
            <button
              key={`${i}:${p.name}`}
              class="chip"
              role="radio"
              aria-checked={sameEqualizer(p, eq)}
              aria-pressed={sameEqualizer(p, eq)}
              data-preset={p.name}
              disabled={disabled}
              onClick={() => choose(p)}
            >
              {p.name}
            </button>
          ))}
        </div>
      </div>
      <svg class="eq-curve" viewBox={`0 0 ${WIDTH} ${HEIGHT}`} role="img" aria-label="equaliser response curve" data-role="eq-curve">
        <line x1={0} x2={WIDTH} y1={HEIGHT / 2} y2={HEIGHT / 2} class="eq-zero" />
        {BANDS.map((hz) => (
          <line key={hz} x1={bandX(hz, WIDTH)} x2={bandX(hz, WIDTH)} y1={0} y2={HEIGHT} class="eq-grid" />
        ))}
        <path d={responsePath(eq, WIDTH, HEIGHT)} class="eq-line" />
      </svg>
      <div class="eq-bands">
        <BandSlider name="preamp" label="preamp" text="pre" value={eq.preamp} disabled={disabled} onChange={(db) => changeEqualizer({ preamp: db, bands: eq.bands })} />
        {BANDS.map((hz, i) => (
          <BandSlider key={hz} name={String(hz)} label={`${label(hz)}Hz`} text={label(hz)} value={eq.bands[i] ?? 0} disabled={disabled} onChange={(db) => setBand(i, db)} />
        ))}
      </div>
      <form
        class="settings-row"
        onSubmit={(e) => {
          e.preventDefault();
          saveOwnPreset(name);
          setName('');
        }}
      >
        <input class="text-field" type="text" maxLength={40} placeholder="name for these settings" aria-label="preset name" value={name} disabled={disabled} onInput={(e) => setName(e.currentTarget.value)} />
        <button class="pill small" type="submit" disabled={disabled || !name.trim()} data-action="save-preset">
          save preset
        </button>
        {own.some((p) => sameEqualizer(p, eq)) && (
          <button class="pill small" type="button" disabled={disabled} data-action="delete-preset" onClick={() => deleteOwnPreset(own.find((p) => sameEqualizer(p, eq))!.name)}>
            delete preset
          </button>
        )}
      </form>
    </div>
  );
}
