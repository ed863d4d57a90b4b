import { useState } from 'preact/hooks';
import { configureLastfm, connectLastfm, disconnectLastfm, finishLastfm, lastfmLine, lastfmStatus } from '../integrations/integrations';
import '../integrations/integrations.css';
import { SettingsSwitch } from './SettingsSwitch';
import { settings } from './settings';

function textSetting(key: string): string {
  const value = settings.value[key];
  return typeof value === 'string' ? value : '';
}

/** Last.fm: the listener's own API key and shared secret, the browser approval, the account. */
export function LastfmSettings() {
  const status = lastfmStatus.value;
  const [apiKey, setApiKey] = useState<string | null>(null);
  const [secret, setSecret] = useState<string | null>(null);
  const key = apiKey ?? textSetting('lastfmApiKey');
  const shared = secret ?? textSetting('lastfmSecret');
  const changed = (apiKey !== null && apiKey.trim() !== textSetting('lastfmApiKey')) || (secret !== null && secret.trim() !== textSetting('lastfmSecret'));
  const save = (enabled: boolean) => {
    configureLastfm(key, shared, enabled);
    settings.value = { ...settings.value, lastfmApiKey: key.trim(), lastfmSecret: shared.trim(), lastfmEnabled: enabled };
    setApiKey(null);
    setSecret(null);
  };
  return (
    <div class="glass settings-card" data-section="lastfm">
      <h2>last.fm</h2>
      <SettingsSwitch name="lastfmEnabled" label="scrobble what you play" on={status.enabled} onChange={(enabled) => save(enabled)} />
      <form
        class="integration-fields"
        onSubmit={(e) => {
          e.preventDefault();
          save(status.enabled);
        }}
      >
        <label for="lastfm-api-key">api key</label>
        <input id="lastfm-api-key" type="text" autocomplete="off" spellcheck={false} data-setting="lastfmApiKey" value={key} onInput={(e) => setApiKey(e.currentTarget.value)} />
        <label for="lastfm-secret">shared secret</label>
        <input id="lastfm-secret" type="password" autocomplete="off" spellcheck={false} data-setting="lastfmSecret" value={shared} onInput={(e) => setSecret(e.currentTarget.value)} />
      </form>
      <p class="small-note integration-state" role="status" data-role="lastfm-state" data-state={status.connected ? 'connected' : status.pending ? 'pending' : 'idle'}>
        {lastfmLine(status)}
        {status.queued > 0 ? ` · ${status.queued} ${status.queued === 1 ? 'scrobble waits' : 'scrobbles wait'} to be sent` : ''}
      </p>
      {status.error && (
        <p class="small-note err" role="alert" data-role="lastfm-error">
          {status.error}
        </p>
      )}
      <div class="integration-actions">
        {changed && (
          <button class="pill small primary" data-action="lastfm-save" onClick={() => save(status.enabled)}>
            save keys
          </button>
        )}
        {!status.connected && (
          <button class="pill small" data-action="lastfm-connect" disabled={changed || !status.ready} onClick={connectLastfm}>
            connect
          </button>
        )}
        {status.pending && !status.connected && (
          <button class="pill small primary" data-action="lastfm-finish" onClick={finishLastfm}>
            finish
          </button>
        )}
        {status.connected && (
          <button class="pill small danger" data-action="lastfm-disconnect" onClick={disconnectLastfm}>
            disconnect
          </button>
        )}
      </div>
    </div>
  );
}
