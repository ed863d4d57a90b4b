import { formatCount } from '../shared/format';
import { Icon, type IconName } from '../shared/Icon';
import { navigate, type Route } from './router';
import { songDrag } from './songDrag';

export function NavItem({ icon, label, to, count, active, dropId }: { icon: IconName; label: string; to: Route; count?: number; active: boolean; dropId?: string }) {
  const dropping = dropId !== undefined && songDrag.value?.over === dropId;
  return (
    <button class={`nav-item${active ? ' active' : ''}${dropping ? ' drop-target' : ''}`} title={label} data-drop-playlist={dropId} aria-current={active ? 'page' : undefined} onClick={() => navigate(to)}>
      <Icon name={icon} size={19} />
      <span class="nav-label ellipsis">{label}</span>
      {count !== undefined && <span class="nav-count tabular">{formatCount(count)}</span>}
    </button>
  );
}
