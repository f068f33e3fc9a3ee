import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Timer } from '../../api/timers';
import { createTimer, NEW_TIMER_DEFAULTS, STORAGE_KEY } from './engine';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: TimersScreen } = await import('./TimersScreen');
const { default: TimersOverlay } = await import('./TimersOverlay');

const T0 = Date.UTC(2026, 0, 1);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const saved = () => backend.callsOf('save_timers').map((a) => (a as { timers: Timer[] }).timers);
const lastSaved = () => saved()[saved().length - 1];
const card = (name: string) => screen.getByText(name).closest('.timers-card') as HTMLElement;
let file: unknown;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  localStorage.clear();
  file = [];
  backend.answer({
    load_timers: () => file,
    save_timers: () => null,
    get_overlay_server_url: () => 'http://localhost:9876/overlay',
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it('falls back to local storage when the file has no timers, stops them, and stores nothing before the load', async () => {
  const running = { ...createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Break' }, 0, T0), isRunning: true, startedAt: T0 - 5_000 };
  const up = createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Uptime', type: 'timer' }, 1, T0 + 1);
  localStorage.setItem(STORAGE_KEY, JSON.stringify([running, up]));
  let answer: (value: unknown) => void = () => {};
  backend.handlers.load_timers = () => new Promise((resolve) => (answer = resolve));
  render(<TimersScreen />);
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(saved()).toEqual([]);
  expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!)[0].isRunning).toBe(true);

  answer([]);
  await settle();
  expect(screen.getByText('Break')).toBeTruthy();
  expect(screen.getByText('Uptime')).toBeTruthy();
  expect(within(card('Break')).getByRole('button', { name: 'Start' })).toBeTruthy();
  expect(lastSaved()?.map((t) => [t.name, t.isRunning])).toEqual([
    ['Break', false],
    ['Uptime', false],
  ]);
});

it('reads local storage when the file cannot be read', async () => {
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  backend.handlers.load_timers = () => Promise.reject('Failed to parse timers: nope');
  localStorage.setItem(STORAGE_KEY, JSON.stringify([createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Kept' }, 0, T0)]));
  render(<TimersScreen />);
  await settle();
  expect(screen.getByText('Kept')).toBeTruthy();
  expect(warn).toHaveBeenCalledWith('Could not load timers from file, trying localStorage:', 'Failed to parse timers: nope');
});

it('creates, starts, pauses and removes a timer, storing the list after each change', async () => {
  const broadcasts: unknown[] = [];
  const listener = new BroadcastChannel('timers-update');
  listener.onmessage = (e) => broadcasts.push(e.data);
  render(<TimersScreen />);
  await settle();
  expect(screen.getByText('No timers yet')).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: /Add Timer/ }));
  const dialog = screen.getByRole('dialog', { name: 'Add New Timer' });
  fireEvent.change(within(dialog).getByPlaceholderText('e.g., Divede Starting, Break Timer'), { target: { value: 'Raid' } });
  fireEvent.change(within(dialog).getByLabelText('Minutes'), { target: { value: '1' } });
  fireEvent.change(within(dialog).getByLabelText('Seconds'), { target: { value: 'x' } });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Create Timer' }));
  await settle();
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(within(card('Raid')).getByText('1:00')).toBeTruthy();
  expect(lastSaved()).toMatchObject([{ name: 'Raid', duration: 60, remaining: 60, position: { x: 50, y: 50 } }]);

  fireEvent.click(within(card('Raid')).getByRole('button', { name: 'Start' }));
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(within(card('Raid')).getByText('0:50')).toBeTruthy();
  expect(screen.getByText('Running').previousSibling?.textContent).toBe('1');
  fireEvent.click(within(card('Raid')).getByRole('button', { name: 'Pause' }));
  await settle();
  expect(lastSaved()).toMatchObject([{ isRunning: false, remaining: 50, elapsedAtPause: 10 }]);
  expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!)).toEqual(lastSaved());
  await vi.waitFor(() => expect(broadcasts[broadcasts.length - 1]).toEqual({ type: 'timers-update', timers: lastSaved() }));

  fireEvent.click(within(card('Raid')).getByRole('button', { name: 'Delete' }));
  await settle();
  expect(lastSaved()).toEqual([]);
  listener.close();
});

it('draws the overlay from local storage with its running, paused and ended cards', async () => {
  const ended = createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Ended', minutes: 0 }, 0, T0);
  const paused = { ...createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Held' }, 1, T0 + 1), remaining: 4_000 };
  const urgent = {
    ...createTimer({ ...NEW_TIMER_DEFAULTS, name: 'Soon', minutes: 0, seconds: 12 }, 2, T0 + 2),
    isRunning: true,
    startedAt: T0,
  };
  localStorage.setItem(STORAGE_KEY, JSON.stringify([ended, paused, urgent]));
  const { container } = render(<TimersOverlay />);
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  const cards = [...container.querySelectorAll<HTMLElement>('.timer-card')];
  expect(cards.map((c) => c.className)).toEqual(['timer-card', 'timer-card', 'timer-card running urgent']);
  expect(cards[0].querySelector('.timer-expired')?.textContent).toBe("Time's Up!");
  expect(cards[1].querySelector('.timer-paused')?.textContent).toBe('⏸ Paused');
  expect([...cards[1].querySelectorAll('.timer-segment-label')].map((l) => l.textContent)).toEqual(['hrs', 'min', 'sec']);
  expect(cards[2].querySelector('.timer-display')?.textContent).toBe('0:09');
  expect(cards[2].style.getPropertyValue('--timer-glow')).toBe('#8b5cf640');
  expect([cards[2].style.left, cards[2].style.top]).toEqual(['90px', '90px']);
});
