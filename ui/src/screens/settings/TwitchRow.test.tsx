import { act, cleanup, fireEvent, render, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: SettingsScreen } = await import('./SettingsScreen');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

const { SIGNED_OUT } = await import('../../stores/twitchStore');
const UNREACHABLE = { ...SIGNED_OUT, unreachable: true };
const SIGNED_IN = { ...SIGNED_OUT, connected: true, authenticated: true, user_id: '1', user_name: 'Corvus' };

let unlisten: () => void;
beforeEach(async () => {
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  unlisten();
  cleanup();
  vi.restoreAllMocks();
});

const row = () => document.querySelector('[data-row="Twitch"]') as HTMLElement;
const line = () => row().querySelector('.row-description')?.textContent;

// As the back end does: the restore tells the session's status before it answers.
it("says it can't reach Twitch rather than offering Connect, until Twitch answers", async () => {
  backend.answer({
    restore_twitch: () => {
      backend.send('twitch-status-changed', UNREACHABLE);
      return UNREACHABLE;
    },
    disconnect_twitch: () => {
      backend.send('twitch-status-changed', SIGNED_OUT);
      return true;
    },
  });
  render(
    <MemoryRouter>
      <SettingsScreen />
    </MemoryRouter>,
  );
  await act(async () => {});
  expect(line()).toBe("Can't reach Twitch — retrying");
  expect(within(row()).queryByText('Connect')).toBeNull();
  expect(backend.callsOf('connect_twitch_chat')).toHaveLength(0);

  await act(async () => backend.send('twitch-status-changed', SIGNED_IN));
  expect(line()).toBe('Connected as Corvus');

  // Signed out by the streamer while Twitch is away: the row offers Connect again.
  await act(async () => backend.send('twitch-status-changed', UNREACHABLE));
  await act(async () => void fireEvent.click(within(row()).getByText('Disconnect')));
  expect(backend.callsOf('disconnect_twitch')).toHaveLength(1);
  expect(line()).toBe('Not connected');
  expect(within(row()).getByText('Connect')).toBeTruthy();
});
