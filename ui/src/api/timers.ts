// The Timers screen's list, kept by the back end in "timers.json" as the page sends it: the back
// end never looks inside, and answers whatever the file holds.
import { invoke } from '../bridge';

export type TimerType = 'countdown' | 'timer';

export interface Timer {
  /** "timer-" and the creation time in milliseconds. */
  id: string;
  name: string;
  /** "timer" counts up. */
  type: TimerType;
  /** Whole seconds; a count-up timer keeps the dialog's value and never uses it. */
  duration: number;
  /** The value shown: seconds left for a countdown, seconds counted for a count-up timer. */
  remaining: number;
  isRunning: boolean;
  /** Milliseconds since the epoch of the last start; null when not running. */
  startedAt: number | null;
  /** Seconds counted before the last start. */
  elapsedAtPause: number;
  /** The top-left corner of the timer's card in the overlay, pixels. */
  position: { x: number; y: number };
  size: { width: number; height: number };
  color: string;
  fontSize: number;
  showLabel: boolean;
}

export const loadTimers = () => invoke('load_timers');
export const saveTimers = (timers: Timer[]) => invoke('save_timers', { timers });
