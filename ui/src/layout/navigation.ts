import {
  Bot,
  CalendarClock,
  Gamepad2,
  Gift,
  HelpCircle,
  LayoutDashboard,
  Lightbulb,
  ListTodo,
  MessageSquare,
  Mic,
  MousePointer2,
  Music,
  Rocket,
  Settings,
  Terminal,
  Timer,
  Tv,
  Video,
  Webhook,
  Workflow,
  type LucideIcon,
} from 'lucide-react';

export interface NavEntry {
  label: string;
  path: string;
  icon: LucideIcon;
}

export interface NavGroup {
  /** Groups without a label show no heading. */
  label: string | null;
  entries: NavEntry[];
}

export const NAV_GROUPS: NavGroup[] = [
  { label: null, entries: [{ label: 'Dashboard', path: '/', icon: LayoutDashboard }] },
  {
    label: 'Divedeing',
    entries: [
      { label: 'OBS Studio', path: '/obs', icon: Video },
      { label: 'Voice Control', path: '/voice', icon: Mic },
    ],
  },
  {
    label: 'Twitch',
    entries: [
      { label: 'Channel Points', path: '/points', icon: Gift },
      { label: 'Chat', path: '/chat', icon: MessageSquare },
      { label: 'Chat Commands', path: '/commands', icon: Terminal },
      { label: 'Smart Raid', path: '/raid', icon: Rocket },
      { label: 'Event Hooks', path: '/events', icon: Webhook },
      { label: 'Automations', path: '/automations', icon: Workflow },
    ],
  },
  {
    label: 'Media',
    entries: [
      { label: 'Watch Together', path: '/watch', icon: Tv },
      { label: 'Music Queue', path: '/music', icon: Music },
      { label: 'Timers', path: '/timers', icon: Timer },
      { label: 'Timeline', path: '/timeline', icon: CalendarClock },
    ],
  },
  {
    label: 'Interactive',
    entries: [
      { label: 'Games', path: '/games', icon: Gamepad2 },
      { label: 'Task List', path: '/tasks', icon: ListTodo },
    ],
  },
  {
    label: 'Tools',
    entries: [
      { label: 'Mouse Tracker', path: '/mouse-tracker', icon: MousePointer2 },
      { label: 'Smart Lights', path: '/lights', icon: Lightbulb },
    ],
  },
  { label: null, entries: [{ label: 'Help', path: '/help', icon: HelpCircle }] },
];

/** Stands apart, below the list. */
export const SETTINGS_ENTRY: NavEntry = { label: 'Settings', path: '/settings', icon: Settings };

/** Only the exact path is active: "/games" is not active on "/games/chess". */
export function isActive(entryPath: string, currentPath: string): boolean {
  return entryPath === currentPath;
}

export { Bot as ChatBotIcon };
