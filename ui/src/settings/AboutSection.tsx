import { bridge } from '../bridge/handle';
import { Icon } from '../shared/Icon';
import { checkedText, statusLine, updateStatus } from '../update/update';
import { SettingsSwitch } from './SettingsSwitch';
import { boolSetting, saveSetting } from './settings';
import '../update/update.css';

/** Updates in the settings' about card: the running version, the last check, "check now" and the
 *  automatic download of new releases. */
export function AboutSection() {
  const status = updateStatus.value;
  const busy = status.state === 'checking' || status.state === 'downloading' || status.state === 'installing';
  return (
    <div class="about-updates" data-section="updates">
      <p class="muted small-note" data-role="update-current">
        version {status.current}, last checked {checkedText(status.checked)}
      </p>
      <p class="small-note" role="status" data-role="update-status" data-update-state={status.state}>
        {statusLine(status)}
      </p>
      <button class="pill small" data-action="check-updates" disabled={busy} onClick={() => bridge()?.checkUpdates()}>
        <Icon name="retry" size={15} /> check now
      </button>
      <SettingsSwitch
        name="autoUpdate"
        label="download updates on their own"
        on={boolSetting('autoUpdate', true)}
        onChange={(on) => saveSetting('autoUpdate', on)}
        note="they install next time you open the app"
      />
    </div>
  );
}
