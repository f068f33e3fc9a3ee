import { Link, useLocation } from 'react-router-dom';
import { useSettingsStore } from '../stores/settings';
import { NAV_GROUPS, SETTINGS_ENTRY, isActive, type NavEntry } from './navigation';

function NavLink({ entry, current }: { entry: NavEntry; current: string }) {
  const active = isActive(entry.path, current);
  const Icon = entry.icon;
  return (
    <Link
      to={entry.path}
      className={active ? 'nav-link active' : 'nav-link'}
      aria-current={active ? 'page' : undefined}
      data-nav={entry.path}
    >
      <Icon size={18} aria-hidden="true" />
      <span>{entry.label}</span>
    </Link>
  );
}

export default function Sidebar() {
  const { pathname } = useLocation();
  const reduceAnimations = useSettingsStore((s) => s.settings.reduceAnimations);

  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <div className={reduceAnimations ? 'logo-frame' : 'logo-frame animated'} data-testid="logo-frame">
          <img src="/logo.png" width={40} height={40} alt="Corvuline" />
        </div>
        <span className="brand-name">Corvuline</span>
      </div>

      <nav className="sidebar-nav">
        {NAV_GROUPS.map((group, i) => (
          <div key={group.label ?? `group-${i}`} className="nav-group">
            {group.label && <div className="nav-group-label">{group.label}</div>}
            {group.entries.map((entry) => (
              <NavLink key={entry.path} entry={entry} current={pathname} />
            ))}
          </div>
        ))}
      </nav>

      <div className="sidebar-footer">
        <NavLink entry={SETTINGS_ENTRY} current={pathname} />
      </div>
    </aside>
  );
}
