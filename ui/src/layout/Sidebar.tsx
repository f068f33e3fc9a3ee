import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { ChevronDown, ChevronUp } from 'lucide-react';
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

/** What of the list lies beyond its visible part: entries below it, and whether it is scrolled down. */
interface Overflow {
  below: number;
  scrolled: boolean;
}

const NO_OVERFLOW: Overflow = { below: 0, scrolled: false };

// A short window cannot show every entry: the list then scrolls, and the bar under it says how
// many entries lie below (or takes the list back to its top), so that none is hidden unnoticed.
function useOverflow(list: RefObject<HTMLElement>): Overflow {
  const [overflow, setOverflow] = useState<Overflow>(NO_OVERFLOW);
  const measure = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const bottom = el.getBoundingClientRect().bottom;
    // An entry counts as below when less than half of it shows.
    const below = [...el.querySelectorAll('.nav-link')].filter((link) => {
      const r = link.getBoundingClientRect();
      return r.top + r.height / 2 > bottom;
    }).length;
    const scrolled = el.scrollTop > 0;
    setOverflow((now) => (now.below === below && now.scrolled === scrolled ? now : { below, scrolled }));
  }, [list]);
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    measure();
    const resized = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    resized?.observe(el);
    el.addEventListener('scroll', measure, { passive: true });
    return () => {
      resized?.disconnect();
      el.removeEventListener('scroll', measure);
    };
  }, [list, measure]);
  return overflow;
}

function MoreBar({ list, overflow }: { list: RefObject<HTMLElement>; overflow: Overflow }) {
  if (overflow.below === 0 && !overflow.scrolled) return null;
  const down = overflow.below > 0;
  const move = () => {
    const el = list.current;
    if (!el) return;
    el.scrollBy({ top: down ? el.clientHeight * 0.8 : -el.scrollHeight });
  };
  // Not a stop of its own for the keyboard: tabbing through the entries scrolls them into view.
  return (
    <button type="button" className="nav-more" tabIndex={-1} onClick={move} data-testid="nav-more">
      {down ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronUp size={14} aria-hidden="true" />}
      <span>{down ? `${overflow.below} more` : 'Back to top'}</span>
    </button>
  );
}

export default function Sidebar() {
  const { pathname } = useLocation();
  const reduceAnimations = useSettingsStore((s) => s.settings.reduceAnimations);
  const border = useRef<HTMLSpanElement>(null);
  useMotion(border, TURN, !reduceAnimations);
  const list = useRef<HTMLElement>(null);
  const overflow = useOverflow(list);

  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <div className="logo-frame" data-testid="logo-frame">
          <span className="logo-border" ref={border} aria-hidden="true" />
          <img src="/logo.png" width={40} height={40} alt="Corvuline" />
        </div>
        <span className="brand-name">Corvuline</span>
      </div>

      <nav className="sidebar-nav" ref={list} aria-label="Screens">
        {NAV_GROUPS.map((group, i) => (
          <div key={group.label ?? `group-${i}`} className="nav-group">
            {group.label && <div className="nav-group-label">{group.label}</div>}
            {group.entries.map((entry) => (
              <NavLink key={entry.path} entry={entry} current={pathname} />
            ))}
          </div>
        ))}
      </nav>
      <MoreBar list={list} overflow={overflow} />

      <div className="sidebar-footer">
        {FOOT_ENTRIES.map((entry) => (
          <NavLink key={entry.path} entry={entry} current={pathname} />
        ))}
      </div>
    </aside>
  );
}
