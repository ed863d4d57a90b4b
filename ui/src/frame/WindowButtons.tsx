import { bridge } from '../bridge/handle';
import { maximized } from '../app/session';
import { Icon } from '../shared/Icon';

export function WindowButtons() {
  const max = maximized.value;
  return (
    <div class="window-buttons">
      <button class="winbtn" title="minimise" aria-label="minimise" onClick={() => bridge()?.winMinimize()}>
        <Icon name="minimize" size={16} />
      </button>
      <button class="winbtn" title={max ? 'restore' : 'maximise'} aria-label={max ? 'restore' : 'maximise'} data-action="maximize" onClick={() => bridge()?.winToggleMax()}>
        <Icon name={max ? 'restore' : 'maximize'} size={16} />
      </button>
      <button class="winbtn close" title="close" aria-label="close" onClick={() => bridge()?.winClose()}>
        <Icon name="close" size={16} />
      </button>
    </div>
  );
}
