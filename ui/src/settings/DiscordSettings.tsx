import { useState } from 'preact/hooks';
import { configureDiscord, discordState } from '../integrations/integrations';
import '../integrations/integrations.css';
import { SettingsSwitch } from './SettingsSwitch';
import { boolSetting, saveSetting, settings } from './settings';

/** Discord presence: the switch, the application id and what the client says right now. */
export function DiscordSettings() {
  const stored = settings.value.discordClientId;
  const storedId = typeof stored === 'string' ? stored : '';
  const on = boolSetting('discordEnabled', true);
  const [draft, setDraft] = useState<string | null>(null);
  const id = draft ?? storedId;
  const apply = (clientId: string, enabled: boolean) => {
    configureDiscord(clientId, enabled);
    settings.value = { ...settings.value, discordClientId: clientId.trim(), discordEnabled: enabled };
    setDraft(null);
  };
  return (
    <div class="glass settings-card" data-section="discord">
      <h2>discord</h2>
      <SettingsSwitch name="discordEnabled" label="show what plays on your Discord profile" on={on} onChange={(enabled) => apply(id, enabled)} />
      <SettingsSwitch
        name="discordLyrics"
        label="show the current lyric line"
        on={boolSetting('discordLyrics', false)}
        onChange={(show) => saveSetting('discordLyrics', show)}
      />
      <form
        class="integration-fields"
        onSubmit={(e) => {
          e.preventDefault();
          apply(id, on);
        }}
      >
        <label for="discord-client-id">application id</label>
        <input
          id="discord-client-id"
          type="text"
          inputMode="numeric"
          autocomplete="off"
          spellcheck={false}
          data-setting="discordClientId"
          value={id}
          onInput={(e) => setDraft(e.currentTarget.value)}
          onBlur={() => draft !== null && draft.trim() !== storedId && apply(draft, on)}
        />
      </form>
      <p class="small-note integration-state" role="status" data-role="discord-state" data-state={discordState.value}>
        {discordState.value}
      </p>
    </div>
  );
}
