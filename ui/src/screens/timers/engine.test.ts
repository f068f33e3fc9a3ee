import { describe, expect, it } from 'vitest';
import type { Timer } from '../../api/timers';
import {
  createTimer,
  formatValue,
  isExpired,
  NEW_TIMER_DEFAULTS,
  normalise,
  openedStopped,
  overlaySegments,
  pause,
  reset,
  start,
  tick,
} from './engine';

const T0 = 1_700_000_000_000;
const countdown = (seconds: number) => createTimer({ ...NEW_TIMER_DEFAULTS, minutes: 0, seconds }, 0, T0);
const countUp = () => createTimer({ ...NEW_TIMER_DEFAULTS, type: 'timer' }, 0, T0);

describe('timer values', () => {
  it('pauses a count-up timer at its whole seconds and continues from them', () => {
    const paused = pause(start(countUp(), T0), T0 + 65_900);
    expect(formatValue(paused.remaining)).toBe('1:05');
    expect(paused).toMatchObject({ elapsedAtPause: 65, isRunning: false, startedAt: null });
    const again = start(paused, T0 + 100_000);
    expect(tick([again], T0 + 110_000)[0].remaining).toBe(75);
  });

  it('ends a running countdown at 0, and an ended one again at its next tick until reset', () => {
    const zero = countdown(0);
    expect(isExpired(zero)).toBe(true);
    const ended = tick([start(zero, T0)], T0 + 250)[0];
    expect(ended).toMatchObject({ remaining: 0, isRunning: false, startedAt: null, elapsedAtPause: 0 });

    const short = tick([start(countdown(3), T0)], T0 + 3_000)[0];
    expect(short).toMatchObject({ remaining: 0, isRunning: false, elapsedAtPause: 3 });
    expect(tick([start(short, T0 + 5_000)], T0 + 5_250)[0]).toMatchObject({ remaining: 0, isRunning: false });
    expect(reset(short)).toMatchObject({ remaining: 3, elapsedAtPause: 0 });
  });

  it('hands back the same list while nothing shown changes', () => {
    const still = [countdown(60), countUp()];
    expect(tick(still, T0 + 5_000)).toBe(still);
    const running = [start(countdown(60), T0)];
    expect(tick(running, T0 + 900)).toBe(running);
    expect(tick(running, T0 + 1_000)[0].remaining).toBe(59);
  });

  it.each([
    [93_784, '1d 2:03:04', ['1', '02', '03', '04']],
    [3_725, '1:02:05', ['01', '02', '05']],
    [65, '1:05', null],
    [0, '0:00', null],
  ])('shows %i seconds as %s', (seconds, screen, segments) => {
    expect(formatValue(seconds)).toBe(screen);
    expect(overlaySegments(seconds)?.map((s) => s.value) ?? null).toEqual(segments);
  });
});

describe('timers made and loaded', () => {
  it('places each new timer 20 px further and names it by type when left unnamed', () => {
    const fourth = createTimer({ ...NEW_TIMER_DEFAULTS, days: 1, hours: 1, minutes: 1, seconds: 1 }, 3, T0);
    expect(fourth).toMatchObject({
      id: `timer-${T0}`,
      name: 'Countdown',
      duration: 90_061,
      remaining: 90_061,
      position: { x: 110, y: 110 },
      size: { width: 300, height: 100 },
    });
    expect(countUp()).toMatchObject({ name: 'Timer', duration: 300, remaining: 0 });
  });

  it('fills in what older lists lack and brings a timer stored running back stopped at its shown value', () => {
    const old = { ...countdown(300), remaining: 120 } as Partial<Timer>;
    delete old.startedAt;
    delete old.elapsedAtPause;
    expect(normalise(old as Timer)).toMatchObject({ startedAt: null, elapsedAtPause: 180 });

    const stored: Timer = { ...countdown(300), isRunning: true, startedAt: T0, elapsedAtPause: 20, remaining: 200 };
    const opened = openedStopped(stored);
    expect(opened).toMatchObject({ isRunning: false, startedAt: null, elapsedAtPause: 100, remaining: 200 });
    expect(tick([start(opened, T0 + 60_000)], T0 + 70_000)[0].remaining).toBe(190);
    expect(normalise(stored).isRunning).toBe(true);
  });
});
