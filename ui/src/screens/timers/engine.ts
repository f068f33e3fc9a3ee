// The timers engine: values computed from a start time plus counted seconds, so the screen, the
// overlay route and the overlay server's page agree without a shared clock; the operations of the
// Timers screen; and the list's three stores (local storage, the back end's file, the broadcast
// to the overlay route).
import * as api from '../../api/timers';
import type { Timer, TimerType } from '../../api/timers';

export const STORAGE_KEY = 'corvuline-timers';
export const CHANNEL = 'timers-update';
export const TICK_MS = 250;
export const TIMER_COLORS = ['#8b5cf6', '#ef4444', '#10b981', '#f59e0b', '#3b82f6', '#ec4899', '#06b6d4', '#ffffff'];

const counted = (t: Timer, now: number) => t.elapsedAtPause + (t.startedAt === null ? 0 : Math.floor((now - t.startedAt) / 1000));

/** The value a reader shows at `now` (milliseconds). */
export function currentValue(t: Timer, now: number): number {
  if (!t.isRunning || t.startedAt === null) return t.remaining;
  const c = counted(t, now);
  return t.type === 'timer' ? c : Math.max(0, t.duration - c);
}

/**
 * Running timers take their current value; a running countdown at 0 ends. The same list comes
 * back when nothing changed, so a still list is neither redrawn nor stored again.
 */
export function tick(list: Timer[], now: number): Timer[] {
  let changed = false;
  const next = list.map((t) => {
    if (!t.isRunning) return t;
    const value = currentValue(t, now);
    if (t.type === 'countdown' && value <= 0) {
      changed = true;
      return { ...t, remaining: 0, isRunning: false, startedAt: null, elapsedAtPause: t.duration };
    }
    if (value === t.remaining) return t;
    changed = true;
    return { ...t, remaining: value };
  });
  return changed ? next : list;
}

export const start = (t: Timer, now: number): Timer => (t.isRunning ? t : { ...t, isRunning: true, startedAt: now });

export function pause(t: Timer, now: number): Timer {
  if (!t.isRunning) return t;
  const e = counted(t, now);
  return {
    ...t,
    isRunning: false,
    startedAt: null,
    elapsedAtPause: e,
    remaining: t.type === 'countdown' ? Math.max(0, t.duration - e) : e,
  };
}

export const reset = (t: Timer): Timer => ({
  ...t,
  remaining: t.type === 'countdown' ? t.duration : 0,
  isRunning: false,
  startedAt: null,
  elapsedAtPause: 0,
});

export interface NewTimerFields {
  name: string;
  type: TimerType;
  days: number;
  hours: number;
  minutes: number;
  seconds: number;
  color: string;
  fontSize: number;
  showLabel: boolean;
}

export const NEW_TIMER_DEFAULTS: NewTimerFields = {
  name: '',
  type: 'countdown',
  days: 0,
  hours: 0,
  minutes: 5,
  seconds: 0,
  color: TIMER_COLORS[0],
  fontSize: 48,
  showLabel: true,
};

/** The timer made from the dialog's fields, as the list's entry number `before` (from 0). */
export function createTimer(f: NewTimerFields, before: number, now: number): Timer {
  const duration = f.days * 86400 + f.hours * 3600 + f.minutes * 60 + f.seconds;
  const offset = 50 + 20 * before;
  return {
    id: `timer-${now}`,
    name: f.name || (f.type === 'countdown' ? 'Countdown' : 'Timer'),
    type: f.type,
    duration,
    remaining: f.type === 'countdown' ? duration : 0,
    isRunning: false,
    startedAt: null,
    elapsedAtPause: 0,
    position: { x: offset, y: offset },
    size: { width: 300, height: 100 },
    color: f.color,
    fontSize: f.fontSize,
    showLabel: f.showLabel,
  };
}

/** A whole number from a field; 0 when it does not parse. */
export const wholeNumber = (text: string) => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
};

const derivedCount = (t: Timer) => (t.type === 'countdown' ? t.duration - t.remaining : t.remaining);

/** A stored timer as a reader takes it: the keys older lists lack are filled in. */
export function normalise(t: Timer): Timer {
  return {
    ...t,
    startedAt: t.startedAt ?? null,
    elapsedAtPause: typeof t.elapsedAtPause === 'number' ? t.elapsedAtPause : derivedCount(t),
  };
}

/**
 * A stored timer as the Timers screen opens it: stopped. One that was running continues from the
 * value it showed when it was stored, so Start does not rewind it.
 */
export function openedStopped(t: Timer): Timer {
  const filled = normalise(t);
  if (!t.isRunning) return filled;
  return { ...filled, isRunning: false, startedAt: null, elapsedAtPause: derivedCount(filled) };
}

/** The timers of a stored list's text; anything but an array of objects reads as none. */
export function parseList(value: unknown): Timer[] {
  if (!Array.isArray(value)) return [];
  return value.filter((t): t is Timer => typeof t === 'object' && t !== null);
}

export function readStored(): Timer[] {
  const text = localStorage.getItem(STORAGE_KEY);
  if (text === null) return [];
  try {
    return parseList(JSON.parse(text));
  } catch (e) {
    console.error('Failed to parse stored timers:', e);
    return [];
  }
}

/** The file's list, else local storage's, every timer stopped. */
export async function loadList(): Promise<Timer[]> {
  let fromFile: Timer[] = [];
  try {
    fromFile = parseList(await api.loadTimers());
  } catch (e) {
    console.warn('Could not load timers from file, trying localStorage:', e);
  }
  return (fromFile.length > 0 ? fromFile : readStored()).map(openedStopped);
}

export function storeList(list: Timer[]): void {
  localStorage.setItem(STORAGE_KEY, JSON.stringify(list));
  api.saveTimers(list).catch((e) => console.error('Failed to save timers:', e));
  const channel = new BroadcastChannel(CHANNEL);
  channel.postMessage({ type: CHANNEL, timers: list });
  channel.close();
}

const two = (n: number) => String(n).padStart(2, '0');

export interface Clock {
  days: number;
  hours: number;
  minutes: number;
  seconds: number;
}

export function split(total: number): Clock {
  const s = Math.max(0, Math.floor(total));
  return {
    days: Math.floor(s / 86400),
    hours: Math.floor((s % 86400) / 3600),
    minutes: Math.floor((s % 3600) / 60),
    seconds: s % 60,
  };
}

/** The Timers screen's value: "1d 2:03:04", "1:02:05", "1:05". */
export function formatValue(total: number): string {
  const { days, hours, minutes, seconds } = split(total);
  if (days > 0) return `${days}d ${hours}:${two(minutes)}:${two(seconds)}`;
  if (hours > 0) return `${hours}:${two(minutes)}:${two(seconds)}`;
  return `${minutes}:${two(seconds)}`;
}

/** The overlay's segments, or none below an hour (then "M:SS" stands as one text). */
export function overlaySegments(total: number): { value: string; label: string }[] | null {
  const { days, hours, minutes, seconds } = split(total);
  if (days === 0 && hours === 0) return null;
  const segments = days > 0 ? [{ value: String(days), label: 'days' }] : [];
  return [
    ...segments,
    { value: two(hours), label: 'hrs' },
    { value: two(minutes), label: 'min' },
    { value: two(seconds), label: 'sec' },
  ];
}

export const isUrgent = (t: Timer) => t.type === 'countdown' && t.isRunning && t.remaining > 0 && t.remaining <= 10;
export const isExpired = (t: Timer) => t.type === 'countdown' && t.remaining === 0 && !t.isRunning;
