import { useRef } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { SCREENS, type ScreenEntry, type ScreenGroup } from '../screens/registry';
import { useSettingsStore } from '../stores/settings';
import { TURN, useMotion } from './motion';

interface NavGroup {
  /** Screens outside a group stand under no heading. */
  label: ScreenGroup | null;
  entries: ScreenEntry[];
}

/** The listed screens in their order, a group for each run of screens of one group. */
function navGroups(screens: readonly ScreenEntry[]): NavGroup[] {
  const groups: NavGroup[] = [];
  for (const screen of screens) {
    if (screen.nav !== 'list') continue;
    const label = screen.group ?? null;
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.entries.push(screen);
    else groups.push({ label, entries: [screen] });
  }
  return groups;
}

const NAV_GROUPS = navGroups(SCREENS);
const FOOT_ENTRIES = SCREENS.filter((s) => s.nav === 'foot');

function NavLink({ entry, current }: { entry: ScreenEntry; current: string }) {
  // Only the exact path is active: "/games" is not active on "/games/chess".
  const active = entry.path === current;
  const Icon = entry.icon;
  return (
    <Link
      to={entry.path}
      className={active ? 'nav-link active' : 'nav-link'}
      aria-current={active ? 'page' : undefined}
      data-nav={entry.path}
    >
      {Icon && <Icon size={18} aria-hidden="true" />}
      <span>{entry.title}</span>
    </Link>
  );
}

export default function Sidebar() {
  const { pathname } = useLocation();
  const reduceAnimations = useSettingsStore((s) => s.settings.reduceAnimations);
  const border = useRef<HTMLSpanElement>(null);
  useMotion(border, TURN, !reduceAnimations);

  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <div className="logo-frame" data-testid="logo-frame">
          <span className="logo-border" ref={border} aria-hidden="true" />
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
        {FOOT_ENTRIES.map((entry) => (
          <NavLink key={entry.path} entry={entry} current={pathname} />
        ))}
      </div>
    </aside>
  );
}
