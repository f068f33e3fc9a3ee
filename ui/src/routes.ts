// Every screen the page shell mounts. The screens themselves belong to their subsystems; until one
// is built its route shows an empty screen (with the layout around it when it is inside).

export interface ScreenRoute {
  path: string;
  /** The screen's name, used to label its (still empty) element. */
  name: string;
}

/** Opened by OBS as browser sources or by other windows: no layout around them. */
export const OUTSIDE_ROUTES: ScreenRoute[] = [
  { path: '/wordle-overlay', name: 'Word game board overlay' },
  { path: '/timers-overlay', name: 'Timers overlay' },
  { path: '/subtitles', name: 'Live subtitles' },
];

/** Children of the layout route "/"; "/" itself is the index. */
export const LAYOUT_ROUTES: ScreenRoute[] = [
  { path: '/', name: 'Dashboard' },
  { path: '/obs', name: 'OBS Studio' },
  { path: '/points', name: 'Channel Points' },
  { path: '/chat', name: 'Chat' },
  { path: '/commands', name: 'Chat Commands' },
  { path: '/voice', name: 'Voice Control' },
  { path: '/tasks', name: 'Task List' },
  { path: '/lights', name: 'Smart Lights' },
  { path: '/timers', name: 'Timers' },
  { path: '/games', name: 'Games' },
  { path: '/games/word-rush', name: 'Word Rush' },
  { path: '/games/chess', name: 'Chess' },
  { path: '/watch', name: 'Watch Together' },
  { path: '/music', name: 'Music Queue' },
  { path: '/mouse-tracker', name: 'Mouse Tracker' },
  { path: '/timeline', name: 'Timeline' },
  { path: '/raid', name: 'Smart Raid' },
  { path: '/events', name: 'Event Hooks' },
  { path: '/automations', name: 'Automations' },
  { path: '/help', name: 'Help' },
  { path: '/settings', name: 'Settings' },
];
