// The sleep timer, and the sound of the page's engine: its output, joins and crossfade, loudness
// levelling, the equaliser. With the system's audio player the engine's part does not apply, and
// the controls say so instead of pretending.

import { nativePlayback, plainSong, setSleep, sleep } from '../player/player';
import { SLEEP_CHOICES } from '../sound/sleepTimer';
import { levelling, levelTarget } from '../sound/levels';
import { LEVELLINGS } from '../sound/loudness';
import { MAX_CROSSFADE, TRANSITION_RULES } from '../sound/transitions';
import { numberSetting, saveSetting, textSetting } from './settings';
import { EqualizerSettings } from './EqualizerSettings';
import { OutputSettings } from './OutputSettings';

const LEVELLING_TEXT: Record<string, string> = {
  off: 'every song plays at its own level',
  song: 'every song is brought to the same loudness',
  era: 'each era is brought to the same loudness; its songs keep their levels to each other',
};

const TRANSITION_TEXT: Record<string, string> = {
  catalog: 'the next song of the same era follows without a break, never faded',
  always: 'every change of song crossfades',
};

export function SoundSettings() {
  const native = nativePlayback.value;
  const fade = Math.min(MAX_CROSSFADE, Math.max(0, Math.round(numberSetting('crossfade', 0))));
  const rule = textSetting('transitions', TRANSITION_RULES, 'catalog');
  const mode = levelling();
  const target = levelTarget();
  return (
    <>
      <div class="settings-row">
        <span>sleep timer</span>
        <div class="chips" role="radiogroup" aria-label="sleep timer">
          {[null, ...SLEEP_CHOICES].map((c) => (
            <button
              key={String(c)}
              class="chip"
              role="radio"
              aria-checked={(sleep.value?.choice ?? null) === c}
              aria-pressed={(sleep.value?.choice ?? null) === c}
              data-sleep={String(c)}
              onClick={() => setSleep(c)}
            >
              {c === null ? 'off' : c === 'song' ? 'end of song' : `${c} min`}
            </button>
          ))}
        </div>
      </div>
      <p class="muted small-note">{native ? 'stops playback; the system audio player does not fade' : 'fades out over the last 10 seconds, then stops'}</p>
      <fieldset class="sound-settings" disabled={native} data-role="sound-settings">
        {native && <p class="muted small-note" data-role="sound-native">crossfade, levelling, the equaliser and the choice of output are not available with the system audio player</p>}
        <OutputSettings disabled={native} />
        <label class="settings-row">
          <span>crossfade</span>
          <input
            class="volume-slider"
            type="range"
            min={0}
            max={MAX_CROSSFADE}
            step={1}
            data-setting="crossfade"
            aria-label="crossfade"
            aria-valuetext={fade ? `${fade} seconds` : 'off'}
            value={fade}
            style={{ '--v': String(fade / MAX_CROSSFADE) }}
            onInput={(e) => saveSetting('crossfade', Number(e.currentTarget.value))}
          />
          <span class="tabular muted">{fade ? `${fade} s` : 'off'}</span>
        </label>
        <div class="settings-row">
          <span>crossfade between</span>
          <div class="chips" role="radiogroup" aria-label="transitions">
            {TRANSITION_RULES.map((r) => (
              <button key={r} class="chip" role="radio" aria-checked={rule === r} aria-pressed={rule === r} data-transitions={r} onClick={() => saveSetting('transitions', r)}>
                {r === 'catalog' ? 'other eras' : 'all songs'}
              </button>
            ))}
          </div>
        </div>
        <p class="muted small-note">{TRANSITION_TEXT[rule]}</p>
        <div class="settings-row">
          <span>levelling</span>
          <div class="chips" role="radiogroup" aria-label="levelling">
            {LEVELLINGS.map((l) => (
              <button key={l} class="chip" role="radio" aria-checked={mode === l} aria-pressed={mode === l} data-levelling={l} onClick={() => saveSetting('levelling', l)}>
                {l === 'song' ? 'per song' : l === 'era' ? 'per era' : 'off'}
              </button>
            ))}
          </div>
        </div>
        <p class="muted small-note">{LEVELLING_TEXT[mode]}</p>
        <label class="settings-row">
          <span>target</span>
          <input
            class="volume-slider"
            type="range"
            min={-23}
            max={-8}
            step={1}
            data-setting="levelTarget"
            aria-label="levelling target"
            aria-valuetext={`${target} LUFS`}
            value={target}
            disabled={native || mode === 'off'}
            style={{ '--v': String((target + 23) / 15) }}
            onInput={(e) => saveSetting('levelTarget', Number(e.currentTarget.value))}
          />
          <span class="tabular muted">{target} LUFS</span>
        </label>
        <EqualizerSettings disabled={native} />
        {!native && plainSong.value && (
          <p class="muted small-note" data-role="sound-plain">
            “{plainSong.value}” plays without levelling: its host does not allow the player to read the sound
          </p>
        )}
      </fieldset>
    </>
  );
}
