// Every screen of the page, once: its route, its title, where the sidebar lists it, its icon, its
// component (loaded when it is first shown, but for the Dashboard: the first screen comes with the
// page, so that React's first render draws it where the document's frame stood) and its entry in the Help screen. The routes, the
// sidebar and Help are all read from here. A screen whose subsystem is not built yet has no
// component: its route shows an empty screen of that title.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import DashboardScreen from './dashboard/DashboardScreen';
import {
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

/** The sidebar's headed groups, in their order; the screens outside them stand without a heading. */
export const SCREEN_GROUPS = ['Divedeing', 'Twitch', 'Media', 'Interactive', 'Tools'] as const;
export type ScreenGroup = (typeof SCREEN_GROUPS)[number];

export interface ScreenEntry {
  path: string;
  /** The sidebar label, the Help card's name, and the empty screen's label. */
  title: string;
  /** Where the screen is reached from: the sidebar's list, its foot, or neither (a link or another window). */
  nav?: 'list' | 'foot';
  group?: ScreenGroup;
  icon?: LucideIcon;
  /** Opened by OBS as a browser source or by another window: shown without the layout. */
  overlay?: boolean;
  component?: LazyExoticComponent<ComponentType> | ComponentType;
  /** The Help screen's description of the feature; the screens without one have no Help card. */
  help?: string;
}

export const SCREENS: readonly ScreenEntry[] = [
  {
    path: '/',
    title: 'Dashboard',
    nav: 'list',
    icon: LayoutDashboard,
    component: DashboardScreen,
    help: 'View stream stats, viewers, duration, and quick scene switching at a glance.',
  },
  {
    path: '/obs',
    title: 'OBS Studio',
    nav: 'list',
    group: 'Divedeing',
    icon: Video,
    component: lazy(() => import('./obs/OBSScreen')),
    help: 'Control OBS scenes, sources, streaming, recording, and audio levels.',
  },
  {
    path: '/voice',
    title: 'Voice Control',
    nav: 'list',
    group: 'Divedeing',
    icon: Mic,
    component: lazy(() => import('./voice/VoiceScreen')),
    help: 'Control your stream with voice commands. Say "Switch to Gaming" or "Start Recording".',
  },
  {
    path: '/points',
    title: 'Channel Points',
    nav: 'list',
    group: 'Twitch',
    icon: Gift,
    component: lazy(() => import('./points/PointsScreen')),
    help: 'Manage Twitch channel point rewards and automate redemption actions.',
  },
  {
    path: '/chat',
    title: 'Chat',
    nav: 'list',
    group: 'Twitch',
    icon: MessageSquare,
    component: lazy(() => import('./chat/ChatScreen')),
    help: 'View and manage Twitch and YouTube chat messages in one unified feed.',
  },
  {
    path: '/commands',
    title: 'Chat Commands',
    nav: 'list',
    group: 'Twitch',
    icon: Terminal,
    component: lazy(() => import('./commands/ChatCommandsScreen')),
    help: 'Create custom chat commands like !sr, !uptime, and auto-responses.',
  },
  {
    path: '/raid',
    title: 'Smart Raid',
    nav: 'list',
    group: 'Twitch',
    icon: Rocket,
    component: lazy(() => import('./raid/RaidScreen')),
    help: 'Find raid targets based on category, viewers, and language preferences.',
  },
  {
    path: '/events',
    title: 'Event Hooks',
    nav: 'list',
    group: 'Twitch',
    icon: Webhook,
    component: lazy(() => import('./events/EventHooksScreen')),
  },
  {
    path: '/automations',
    title: 'Automations',
    nav: 'list',
    group: 'Twitch',
    icon: Workflow,
    component: lazy(() => import('./automations/AutomationsScreen')),
  },
  {
    path: '/watch',
    title: 'Watch Together',
    nav: 'list',
    group: 'Media',
    icon: Tv,
    component: lazy(() => import('./watch/WatchTogetherScreen')),
    help: 'Watch YouTube videos with chat using Push-to-Talk to auto-pause video.',
  },
  {
    path: '/music',
    title: 'Music Queue',
    nav: 'list',
    group: 'Media',
    icon: Music,
    component: lazy(() => import('./music/MusicQueueScreen')),
    help: 'Let viewers request songs with !sr command. Integrates with YouTube.',
  },
  {
    path: '/timers',
    title: 'Timers',
    nav: 'list',
    group: 'Media',
    icon: Timer,
    component: lazy(() => import('./timers/TimersScreen')),
    help: 'Create countdown and stopwatch timers for breaks, giveaways, and events.',
  },
  {
    path: '/timeline',
    title: 'Timeline',
    nav: 'list',
    group: 'Media',
    icon: CalendarClock,
    component: lazy(() => import('./timeline/TimelineScreen')),
    help: 'View a timeline of your stream events, raids, follows, and subs.',
  },
  {
    path: '/games',
    title: 'Games',
    nav: 'list',
    group: 'Interactive',
    icon: Gamepad2,
    component: lazy(() => import('./games/GamesScreen')),
    help: 'Interactive chat games like Word Rush to engage your community.',
  },
  { path: '/games/word-rush', title: 'Word Rush', component: lazy(() => import('./games/WordRushScreen')) },
  { path: '/games/chess', title: 'Chess', component: lazy(() => import('./games/ChessScreen')) },
  {
    path: '/tasks',
    title: 'Task List',
    nav: 'list',
    group: 'Interactive',
    icon: ListTodo,
    component: lazy(() => import('./tasks/TaskListScreen')),
    help: 'Track stream goals and to-dos. Share progress with chat.',
  },
  {
    path: '/mouse-tracker',
    title: 'Mouse Tracker',
    nav: 'list',
    group: 'Tools',
    icon: MousePointer2,
    component: lazy(() => import('./mouseTracker/MouseTrackerScreen')),
    help: 'Show on-screen mouse clicks and movements for tutorials.',
  },
  {
    path: '/lights',
    title: 'Smart Lights',
    nav: 'list',
    group: 'Tools',
    icon: Lightbulb,
    component: lazy(() => import('./lights/LightsScreen')),
    help: 'Control Philips Hue lights. Change colors based on stream events.',
  },
  { path: '/help', title: 'Help', nav: 'list', icon: HelpCircle, component: lazy(() => import('./help/HelpScreen')) },
  {
    path: '/settings',
    title: 'Settings',
    nav: 'foot',
    icon: Settings,
    component: lazy(() => import('./settings/SettingsScreen')),
  },
  {
    path: '/wordle-overlay',
    title: 'Word game board overlay',
    overlay: true,
    component: lazy(() => import('./games/WordleOverlay')),
  },
  {
    path: '/timers-overlay',
    title: 'Timers overlay',
    overlay: true,
    component: lazy(() => import('./timers/TimersOverlay')),
  },
  {
    path: '/subtitles',
    title: 'Live subtitles',
    overlay: true,
    component: lazy(() => import('./voice/SubtitlesOverlay')),
  },
];
