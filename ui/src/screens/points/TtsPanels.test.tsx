import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { TTSHistoryEntry, TTSRedemption, TTSSettings } from '../../api/tts';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: PointsScreen } = await import('./PointsScreen');

const signedIn = {
  connected: true,
  authenticated: true,
  user_id: '42',
  user_name: 'corvus',
  channel_id: '42',
  broadcaster_type: null,
};
const message = (id: string, user: string, text: string): TTSRedemption => ({
  id,
  user_name: user,
  text,
  reward_id: 'r-tts',
  reward_title: 'TTS',
  cost: 100,
  queued_at: 1_700_000_000,
});
const backendSettings: TTSSettings = {
  enabled: true,
  voice_rate: 0.5,
  voice_pitch: 1,
  volume: 1,
  queue_enabled: true,
  max_queue_length: 10,
  profanity_filter: true,
  chaos_mode: false,
};

let queue: TTSRedemption[];
let history: TTSHistoryEntry[];
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const figure = (label: string) => document.querySelector(`[data-figure="${label}"] .points-figure-value`)?.textContent;
const tabCount = (tab: string) => document.querySelector(`[data-tab="${tab}"]`)?.textContent;

async function show() {
  render(
    <MemoryRouter>
      <PointsScreen />
    </MemoryRouter>,
  );
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-01-02T03:04:05Z') });
  queue = [];
  history = [];
  backend.answer({
    restore_twitch: () => signedIn,
    get_twitch_status: () => signedIn,
    get_smart_home_chaos_mode_setting: () => false,
    get_scene_switch_chaos_mode_setting: () => false,
    get_custom_rewards: () => [],
    get_scene_switch_configs: () => [],
    get_redemptions: () => [],
    tts_get_queue: () => queue,
    tts_get_settings: () => backendSettings,
    tts_get_history: () => history,
    tts_save_settings: () => null,
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('refreshes the queue, settings and history every 3 s and counts the queue in the card and the tab', async () => {
  await show();
  expect(callsOf('tts_get_queue')).toHaveLength(1);
  expect(figure('TTS Queue')).toBe('0');

  queue = [message('m1', 'viewer1', 'first'), message('m2', 'viewer2', 'second')];
  history = [
    { id: 'h1', user_name: 'TestUser', text: 'hello there', reward_title: 'Test TTS', cost: 0, completed_at: 1_700_000_100 },
  ];
  await act(() => vi.advanceTimersByTimeAsync(2_999));
  expect(figure('TTS Queue')).toBe('0');
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(callsOf('tts_get_history')).toHaveLength(2);
  expect(figure('TTS Queue')).toBe('2');
  expect(tabCount('queue')).toContain('2');
  expect(tabCount('history')).toContain('1');

  fireEvent.click(screen.getByText('Queue'));
  const rows = [...document.querySelectorAll('[data-tts]')];
  expect(rows.map((r) => r.querySelector('.points-tts-position')?.textContent)).toEqual(['#1', '#2']);
  expect(within(rows[0] as HTMLElement).getByText('"first"')).toBeTruthy();
  expect(within(rows[1] as HTMLElement).queryByText('Play Next')).toBeNull();

  fireEvent.click(screen.getByText('History'));
  expect(screen.getByText('TTS: @TestUser')).toBeTruthy();
  expect(screen.getByText('"hello there"')).toBeTruthy();
});

it('keeps the open form as the working copy, shows the rate in percent and saves the whole record', async () => {
  await show();
  fireEvent.click(screen.getByText('Queue'));
  fireEvent.click(screen.getByTitle('Settings'));
  expect(screen.getByText('Voice Rate: 50%')).toBeTruthy();
  fireEvent.change(screen.getByLabelText('Volume'), { target: { value: '0.3' } });
  expect(screen.getByText('Volume: 30%')).toBeTruthy();

  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(screen.getByText('Volume: 30%')).toBeTruthy();

  fireEvent.click(screen.getByText('Save Settings'));
  await settle();
  expect(callsOf('tts_save_settings')).toEqual([{ settings: { ...backendSettings, volume: 0.3 } }]);
  expect(screen.queryByTestId('tts-settings')).toBeNull();

  // The chaos switch sends the whole copy as the screen last had it.
  fireEvent.click(screen.getByText('Chaos'));
  fireEvent.click(screen.getByRole('switch', { name: 'TTS Chaos' }));
  await settle();
  expect(callsOf('tts_save_settings')[1]).toEqual({ settings: { ...backendSettings, volume: 0.3, chaos_mode: true } });
});

it('queues a test message with its fixed record and speaks it; a message of spaces cannot be added', async () => {
  backend.handlers.tts_enqueue_redemption = () => ({
    total_redemptions: 1,
    pending_count: 1,
    completed_count: 0,
    total_points_spent: 0,
  });
  backend.handlers.tts_process_next = () => null;
  await show();
  fireEvent.click(screen.getByText('Queue'));
  fireEvent.click(screen.getByTestId('tts-test'));
  const field = screen.getByPlaceholderText('Enter test message...');
  expect(document.activeElement).toBe(field);

  fireEvent.change(field, { target: { value: '   ' } });
  expect((screen.getByTestId('tts-add') as HTMLButtonElement).disabled).toBe(true);
  fireEvent.keyDown(field, { key: 'Enter' });
  await settle();
  expect(callsOf('tts_enqueue_redemption')).toEqual([]);

  fireEvent.change(field, { target: { value: 'line one' } });
  fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
  await settle();
  expect(callsOf('tts_enqueue_redemption')).toEqual([]);

  fireEvent.keyDown(field, { key: 'Enter' });
  await settle();
  const now = Date.parse('2026-01-02T03:04:05Z');
  expect(callsOf('tts_enqueue_redemption')).toEqual([
    {
      redemption: {
        id: `test-${now}`,
        user_name: 'TestUser',
        text: 'line one',
        reward_id: 'test-reward',
        reward_title: 'Test TTS',
        cost: 0,
        queued_at: now,
      },
    },
  ]);
  expect(callsOf('tts_process_next')).toHaveLength(1);
  expect(screen.queryByRole('dialog', { name: 'Test TTS Message' })).toBeNull();
});
