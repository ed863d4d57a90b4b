import { formatCount } from '../shared/format';
import { Icon, type IconName } from '../shared/Icon';
import { navigate, type Route } from './router';

export function NavItem({ icon, label, to, count, active }: { icon: IconName; label: string; to: Route; count?: number; active: boolean }) {
  return (
    <button class={`nav-item${active ? ' active' : ''}`} title={label} aria-current={active ? 'page' : undefined} onClick={() => navigate(to)}>
      <Icon name={icon} size={19} />
      <span class="nav-label ellipsis">{label}</span>
      {count !== undefined && <span class="nav-count tabular">{formatCount(count)}</span>}
    </button>
  );
}
