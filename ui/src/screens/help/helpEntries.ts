import {
  CalendarClock,
  Gamepad2,
  Gift,
  LayoutDashboard,
  Lightbulb,
  ListTodo,
  MessageSquare,
  Mic,
  MousePointer2,
  Music,
  Rocket,
  Terminal,
  Timer,
  Tv,
  Video,
  type LucideIcon,
} from 'lucide-react';

export const HELP_GROUPS = ['Main', 'Divedeing', 'Twitch', 'Media', 'Interactive', 'Tools'] as const;
export type HelpGroup = (typeof HELP_GROUPS)[number];

export interface HelpEntry {
  group: HelpGroup;
  name: string;
  description: string;
  icon: LucideIcon;
}

export const HELP_ENTRIES: HelpEntry[] = [
  {
    group: 'Main',
    name: 'Dashboard',
    description: 'View stream stats, viewers, duration, and quick scene switching at a glance.',
    icon: LayoutDashboard,
  },
  {
    group: 'Divedeing',
    name: 'OBS Studio',
    description: 'Control OBS scenes, sources, streaming, recording, and audio levels.',
    icon: Video,
  },
  {
    group: 'Divedeing',
    name: 'Voice Control',
    description: 'Control your stream with voice commands. Say "Switch to Gaming" or "Start Recording".',
    icon: Mic,
  },
  {
    group: 'Twitch',
    name: 'Channel Points',
    description: 'Manage Twitch channel point rewards and automate redemption actions.',
    icon: Gift,
  },
  {
    group: 'Twitch',
    name: 'Chat',
    description: 'View and manage Twitch and YouTube chat messages in one unified feed.',
    icon: MessageSquare,
  },
  {
    group: 'Twitch',
    name: 'Chat Commands',
    description: 'Create custom chat commands like !sr, !uptime, and auto-responses.',
    icon: Terminal,
  },
  {
    group: 'Twitch',
    name: 'Smart Raid',
    description: 'Find raid targets based on category, viewers, and language preferences.',
    icon: Rocket,
  },
  {
    group: 'Media',
    name: 'Watch Together',
    description: 'Watch YouTube videos with chat using Push-to-Talk to auto-pause video.',
    icon: Tv,
  },
  {
    group: 'Media',
    name: 'Music Queue',
    description: 'Let viewers request songs with !sr command. Integrates with YouTube.',
    icon: Music,
  },
  {
    group: 'Media',
    name: 'Timers',
    description: 'Create countdown and stopwatch timers for breaks, giveaways, and events.',
    icon: Timer,
  },
  {
    group: 'Media',
    name: 'Timeline',
    description: 'View a timeline of your stream events, raids, follows, and subs.',
    icon: CalendarClock,
  },
  {
    group: 'Interactive',
    name: 'Games',
    description: 'Interactive chat games like Word Rush to engage your community.',
    icon: Gamepad2,
  },
  {
    group: 'Interactive',
    name: 'Task List',
    description: 'Track stream goals and to-dos. Share progress with chat.',
    icon: ListTodo,
  },
  {
    group: 'Tools',
    name: 'Mouse Tracker',
    description: 'Show on-screen mouse clicks and movements for tutorials.',
    icon: MousePointer2,
  },
  {
    group: 'Tools',
    name: 'Smart Lights',
    description: 'Control Philips Hue lights. Change colors based on stream events.',
    icon: Lightbulb,
  },
];

/** The groups, in their order, with the entries whose name, description or group holds the text. */
export function searchHelp(query: string): Array<{ group: HelpGroup; entries: HelpEntry[] }> {
  const q = query.toLowerCase();
  const matches = (e: HelpEntry) =>
    e.name.toLowerCase().includes(q) || e.description.toLowerCase().includes(q) || e.group.toLowerCase().includes(q);
  return HELP_GROUPS.map((group) => ({ group, entries: HELP_ENTRIES.filter((e) => e.group === group && matches(e)) })).filter(
    (g) => g.entries.length > 0,
  );
}
