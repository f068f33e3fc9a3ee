import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { TimelineConfig, TimelineSection, TimelineState } from '../../api/timeline';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: TimelineScreen } = await import('./TimelineScreen');

const section = (key: string, start: number, duration: number, subkey: string | null = null): TimelineSection => ({
  id: `id-${key}`,
  key,
  subkey,
  start_minutes: start,
  duration_minutes: duration,
  color: '#8b5cf6',
});
const plan = (): TimelineConfig => ({
  id: 'plan',
  name: 'Default Timeline',
  total_duration_minutes: 180,
  sections: [section('Intro', 0, 15, 'Welcome & Chat'), section('Main Content', 15, 120), section('Wrap Up', 135, 60)],
  theme: 'modern',
  show_labels: true,
  show_time_markers: true,
  show_current_section: true,
});

// A back end with the clock's rules, enough to see the screen follow them.
let state: TimelineState;
const at = (elapsed: number, running: boolean, config = state.config): TimelineState => {
  const current = config.sections.find(
    (s) => s.start_minutes * 60 <= elapsed && elapsed < (s.start_minutes + s.duration_minutes) * 60,
  );
  return {
    is_running: running,
    elapsed_seconds: elapsed,
    current_section: current ?? null,
    next_section: config.sections.find((s) => s.start_minutes * 60 > elapsed) ?? null,
    progress_percent: Math.min((elapsed / (config.total_duration_minutes * 60)) * 100, 100),
    config,
    started_at: running ? 1_700_000_000 : null,
  };
};
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(() => {
  vi.useFakeTimers();
  state = at(0, false, plan());
  backend.answer({
    timeline_init: () => state,
    timeline_get_state: () => state,
    timeline_start: () => (state = at(state.elapsed_seconds, true)),
    timeline_pause: () => (state = at(state.elapsed_seconds, false)),
    timeline_reset: () => (state = at(0, state.is_running)),
    timeline_jump_to: (a) => (state = at((a as { seconds: number }).seconds, state.is_running)),
    timeline_update_config: (a) =>
      (state = at(state.elapsed_seconds, state.is_running, (a as { config: TimelineConfig }).config)),
    timeline_add_section: () => state,
    get_overlay_server_url: () => 'http://localhost:9876/overlay',
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it('opens with the init, then polls every second and follows the clock with its controls', async () => {
  render(<TimelineScreen />);
  expect(screen.getByText('Loading timeline...')).toBeTruthy();
  await settle();
  const clockCalls = backend.invoke.mock.calls.map(([name]) => name).filter((name) => name.startsWith('timeline_'));
  expect(clockCalls.slice(0, 3)).toEqual(['timeline_init', 'timeline_get_state', 'timeline_get_state']);
  expect(screen.getByText('Paused')).toBeTruthy();
  expect(screen.getByText('0:00')).toBeTruthy();
  expect(screen.getByText('/ 3:00:00')).toBeTruthy();

  fireEvent.click(button('Start'));
  await settle();
  expect(screen.getByText('Running')).toBeTruthy();
  state = at(15 * 60 + 5, true);
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  expect(screen.getByText('15:05')).toBeTruthy();
  const current = screen.getByText('CURRENT').parentElement!;
  expect(within(current).getByText('Main Content')).toBeTruthy();
  const upNext = screen.getByText('UP NEXT').parentElement!;
  expect(within(upNext).getByText('in 1:59:55')).toBeTruthy();
  expect(within(screen.getByText('Main Content', { selector: 'li strong' }).closest('li')!).getByText('LIVE')).toBeTruthy();
  expect(within(screen.getByText('Wrap Up', { selector: 'li strong' }).closest('li')!).getByText('EXCEEDS')).toBeTruthy();

  fireEvent.click(button('Pause'));
  await settle();
  expect(button('Resume')).toBeTruthy();

  // Reset asks first; the question lapses after three seconds.
  fireEvent.click(button('Reset'));
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  fireEvent.click(button('Reset'));
  expect(backend.callsOf('timeline_reset')).toHaveLength(0);
  fireEvent.click(button('Confirm?'));
  await settle();
  expect(backend.callsOf('timeline_reset')).toHaveLength(1);
  expect(button('Start')).toBeTruthy();
}, 20_000); // the longest walk here, and the first to load the screen

it('says so when no state could be read', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  backend.handlers.timeline_init = () => Promise.reject('boom');
  backend.handlers.timeline_get_state = () => Promise.reject('boom');
  render(<TimelineScreen />);
  await settle();
  expect(screen.getByText('Failed to load timeline')).toBeTruthy();
});

it('jumps to a section, and adds one after the last with the clamps of the plan', async () => {
  render(<TimelineScreen />);
  await settle();
  const row = screen.getByText('Main Content', { selector: 'li strong' }).closest('li')!;
  fireEvent.click(within(row).getByRole('button', { name: 'Jump to section' }));
  await settle();
  expect(backend.callsOf('timeline_jump_to')).toEqual([{ seconds: 900 }]);

  fireEvent.click(button('Add Section'));
  const dialog = screen.getByRole('dialog', { name: 'Add Section' });
  const field = (label: string) => within(dialog).getByLabelText(label) as HTMLInputElement;
  expect([field('Start (minute)').value, field('Duration (minutes)').value]).toEqual(['195', '30']);
  const add = within(dialog).getByRole('button', { name: 'Add Section' }) as HTMLButtonElement;
  expect(add.disabled).toBe(true);
  fireEvent.change(field('Section Name'), { target: { value: 'Raid' } });
  fireEvent.change(field('Start (minute)'), { target: { value: '170' } });
  expect(field('Duration (minutes)').value).toBe('10');
  expect(within(dialog).getByText('10 minutes available')).toBeTruthy();
  fireEvent.change(field('Duration (minutes)'), { target: { value: '0' } });
  expect(field('Duration (minutes)').value).toBe('1');
  fireEvent.change(field('Start (minute)'), { target: { value: '500' } });
  expect(field('Start (minute)').value).toBe('179');
  fireEvent.click(add);
  await settle();
  expect(backend.callsOf('timeline_add_section')).toEqual([
    { key: 'Raid', subkey: null, startMinutes: 179, durationMinutes: 1, color: '#f59e0b' },
  ]);
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('sends the whole configuration with one field replaced for each setting', async () => {
  render(<TimelineScreen />);
  await settle();
  fireEvent.click(button('Settings'));
  fireEvent.click(screen.getByLabelText('Show time markers'));
  await settle();
  const [duration] = screen.getAllByLabelText('Total Divede Duration (minutes)');
  fireEvent.change(duration, { target: { value: '' } });
  await settle();
  const sent = backend.callsOf('timeline_update_config') as { config: TimelineConfig }[];
  expect(sent[0].config).toEqual({ ...plan(), show_time_markers: false });
  expect(sent[1].config).toEqual({ ...plan(), show_time_markers: false, total_duration_minutes: 60 });
  expect(screen.getByText('1h 0m')).toBeTruthy();
});
