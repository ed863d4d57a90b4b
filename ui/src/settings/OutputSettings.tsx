// The choice of audio output in settings → playback. The outputs' names are read only when the
// listener asks for them: Chromium names them only to a page that may capture sound, a permission
// the native side then gives our own page for the rest of the run (no capture is ever opened).

import { useState } from 'preact/hooks';
import { activeOutput, chosenOutput, listOutputs, outputNote, outputs } from '../sound/outputState';
import { saveSetting } from './settings';

export function OutputSettings({ disabled }: { disabled: boolean }) {
  const listed = outputs.value;
  const chosen = chosenOutput();
  const [asking, setAsking] = useState(false);
  const ask = () => {
    setAsking(true);
    void listOutputs().finally(() => setAsking(false));
  };
  const choices = [{ id: '', name: 'system default' }, ...(listed ?? [])];
  return (
    <div data-role="output">
      <div class="settings-row">
        <span>output</span>
        {listed === null ? (
          <button class="pill small" type="button" data-action="choose-output" disabled={disabled || asking} onClick={ask}>
            {asking ? 'reading outputs…' : 'choose output'}
          </button>
        ) : (
          <div class="chips" role="radiogroup" aria-label="audio output">
            {choices.map((o) => (
              <button
                key={o.id}
                class="chip"
                role="radio"
                aria-checked={chosen === o.id}
                aria-pressed={chosen === o.id}
                data-output={o.id}
                disabled={disabled}
                onClick={() => saveSetting('outputDevice', o.id)}
              >
                {o.name}
              </button>
            ))}
          </div>
        )}
      </div>
      {!disabled && outputNote.value && (
        <p class="muted small-note" data-role="output-note">
          {outputNote.value}
        </p>
      )}
      {!disabled && !outputNote.value && listed !== null && (
        <p class="muted small-note" data-role="output-active">
          playing on {choices.find((o) => o.id === activeOutput.value)?.name ?? 'system default'}
        </p>
      )}
    </div>
  );
}
