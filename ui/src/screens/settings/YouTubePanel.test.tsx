import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { YouTubeSettings } from '../../api/chat';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: SettingsScreen } = await import('./SettingsScreen');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

const KEY_ONLY: YouTubeSettings = { api_key: 'AIza-key', video_id: '', channel_id: 'UCchannel', enabled: true };
let status: { connected: boolean; connecting: boolean; error?: string | null };
let saved: YouTubeSettings;
const chatStatus = () => ({ error: null, ...status, video_id: saved.video_id || null });
// As the back end does: each change of the chat's status is announced before the answer.
const change = (next: typeof status) => {
  status = next;
  backend.send('youtube-chat-status-changed', chatStatus());
};

let unlisten: () => void;
beforeEach(async () => {
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  saved = KEY_ONLY;
  status = { connected: false, connecting: false };
  backend.answer({
    get_youtube_settings: () => saved,
    get_youtube_chat_status: chatStatus,
    detect_youtube_live_divede: () => 'dQw4w9WgXcQ',
    save_youtube_settings_cmd: (args) => void (saved = (args as { settings: YouTubeSettings }).settings),
    connect_youtube_chat: () => (change({ connected: true, connecting: false }), true),
    disconnect_youtube_chat: () => (change({ connected: false, connecting: false }), null),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  unlisten();
  cleanup();
  vi.restoreAllMocks();
});

async function open() {
  render(
    <MemoryRouter>
      <SettingsScreen />
    </MemoryRouter>,
  );
  await act(async () => {});
}

const row = () => document.querySelector('[data-row="YouTube Live"]') as HTMLElement;
const line = () => row().querySelector('.row-description')?.textContent;
const click = (el: HTMLElement) => act(async () => void fireEvent.click(el));
const dialog = () => screen.getByRole('dialog', { name: 'YouTube Live Chat' });
const field = (name: string) => dialog().querySelector(`input[name="${name}"]`) as HTMLInputElement;
const connectButton = () => within(dialog()).getByText('Save & Connect') as HTMLButtonElement;
const calls = () => backend.invoke.mock.calls.map(([n]) => n).filter((n) => String(n).includes('youtube'));

it('detects the video without saving, then saves and connects', async () => {
  await open();
  expect(line()).toBe('Ready to connect');
  await click(within(row()).getByText('Setup'));
  expect(field('api_key').type).toBe('password');
  expect(field('api_key').value).toBe('AIza-key');
  expect(connectButton().disabled).toBe(true);

  await click(within(dialog()).getByText('🔍 Detect Live Divede'));
  expect(backend.callsOf('detect_youtube_live_divede')).toEqual([{ apiKey: 'AIza-key', channelId: 'UCchannel' }]);
  expect(field('video_id').value).toBe('dQw4w9WgXcQ');
  expect(backend.callsOf('save_youtube_settings_cmd')).toEqual([]);
  expect(connectButton().disabled).toBe(false);

  await click(connectButton());
  expect(backend.callsOf('save_youtube_settings_cmd')).toEqual([{ settings: { ...KEY_ONLY, video_id: 'dQw4w9WgXcQ' } }]);
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(line()).toBe('Connected (dQw4w9Wg...)');
  expect(within(row()).getByText('Change')).toBeTruthy();

  // While connected, a new run disconnects first.
  await click(within(row()).getByText('Change'));
  backend.invoke.mockClear();
  await click(connectButton());
  expect(calls()).toEqual(['disconnect_youtube_chat', 'save_youtube_settings_cmd', 'connect_youtube_chat']);

  await click(within(row()).getByText('Disconnect'));
  expect(line()).toBe('Ready to connect');
});

it('hides the detect button once the key or the channel is emptied, and shows a failed detection', async () => {
  backend.handlers.detect_youtube_live_divede = () =>
    Promise.reject("No active live stream found. Make sure you're currently live!");
  await open();
  await click(within(row()).getByText('Setup'));
  await click(within(dialog()).getByText('🔍 Detect Live Divede'));
  expect(within(dialog()).getByRole('alert').textContent).toBe(
    "Error: No active live stream found. Make sure you're currently live!",
  );
  fireEvent.change(field('channel_id'), { target: { value: '' } });
  expect(within(dialog()).queryByText('🔍 Detect Live Divede')).toBeNull();
  fireEvent.change(field('channel_id'), { target: { value: 'UCx' } });
  fireEvent.change(field('api_key'), { target: { value: '' } });
  expect(within(dialog()).queryByText('🔍 Detect Live Divede')).toBeNull();

  // Cancel keeps the edits and the error; the row shows the error.
  await click(within(dialog()).getByText('Cancel'));
  expect(line()).toBe("No active live stream found. Make sure you're currently live!");
  await click(within(row()).getByText('Setup'));
  expect(field('channel_id').value).toBe('UCx');
});

it('keeps the saved settings when the connect after the save fails, and shows its error', async () => {
  backend.handlers.connect_youtube_chat = () => Promise.reject('Failed to get live chat ID: ended');
  await open();
  await click(within(row()).getByText('Setup'));
  fireEvent.change(field('video_id'), { target: { value: 'vid-2' } });
  await click(connectButton());
  expect(saved).toEqual({ ...KEY_ONLY, video_id: 'vid-2' });
  expect(within(dialog()).getByRole('alert').textContent).toBe('Error: Failed to get live chat ID: ended');
  expect(line()).toBe('Failed to get live chat ID: ended');
  expect(console.error).toHaveBeenCalledWith('YouTube connect error:', 'Failed to get live chat ID: ended');

  await click(within(dialog()).getByText('Save Only'));
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('shows a chat that YouTube says is over in the row, not as a success, and follows it', async () => {
  saved = { ...KEY_ONLY, video_id: 'v' };
  status = { connected: true, connecting: false, error: 'The live chat has ended' };
  await open();
  expect(calls()).not.toContain('connect_youtube_chat');
  expect(line()).toBe('The live chat has ended');
  expect(row().dataset.failing).toBe('true');
  expect(row().querySelector('.row-description-on')).toBeNull();
  expect(row().querySelector('.row-icon-on')).toBeNull();
  expect(within(row()).getByText('Disconnect')).toBeTruthy();

  await act(async () => change({ connected: true, connecting: false, error: null }));
  expect(line()).toBe('Connected (v...)');
  expect(row().dataset.failing).toBe('false');
  expect(backend.callsOf('get_youtube_chat_status')).toHaveLength(1);
});

it('stops a run whose disconnect fails before it saves', async () => {
  saved = { ...KEY_ONLY, video_id: 'v' };
  status = { connected: true, connecting: false };
  backend.handlers.disconnect_youtube_chat = () => Promise.reject('busy');
  await open();
  await click(within(row()).getByText('Change'));
  await click(connectButton());
  expect(backend.callsOf('save_youtube_settings_cmd')).toEqual([]);
  expect(line()).toBe('Connected (v...)');
});
