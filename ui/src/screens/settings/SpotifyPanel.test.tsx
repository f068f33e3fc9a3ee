import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { SpotifyState } from '../../api/spotify';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: SettingsScreen } = await import('./SettingsScreen');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

const AUTH_URL = 'https://accounts.spotify.com/authorize?client_id=abc&state=s1';
const NOT_CONNECTED: SpotifyState = { connected: false, userName: null, userImage: null, nowPlaying: null };
const connectedAs = (userName: string | null): SpotifyState => ({ ...NOT_CONNECTED, connected: true, userName });
let stored: SpotifyState;
let clientId: string | null;
// As the back end does: a sign-in or sign-out is announced before the command answers.
const keep = (state: SpotifyState) => {
  stored = state;
  backend.send('spotify-status-changed', state);
  return state;
};

let unlisten: () => void;
beforeEach(async () => {
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  stored = NOT_CONNECTED;
  clientId = null;
  backend.answer({
    get_spotify_state: () => stored,
    get_spotify_client_id: () => clientId,
    is_spotify_configured: () => false,
    get_spotify_auth_url: () => AUTH_URL,
    spotify_exchange_code: () => keep(connectedAs('Ann')),
    disconnect_spotify: () => (keep(NOT_CONNECTED), null),
  });
  vi.spyOn(window, 'open').mockImplementation(() => null);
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

const row = () => document.querySelector('[data-row="Spotify"]') as HTMLElement;
const line = () => row().querySelector('.row-description')?.textContent;
const click = (el: HTMLElement) => act(async () => void fireEvent.click(el));
const dialog = () => screen.getByRole('dialog', { name: 'Spotify' });
const field = (name: string) => dialog().querySelector(`input[name="${name}"]`) as HTMLInputElement;
const button = (name: string) => within(dialog()).getByRole('button', { name }) as HTMLButtonElement;
const error = () => within(dialog()).queryByRole('alert')?.textContent ?? null;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

it('restores the row and the client id, and disconnects back to the prompt', async () => {
  stored = connectedAs('Ann');
  clientId = 'saved-id';
  await open();
  expect(line()).toBe('Connected as Ann');
  await click(within(row()).getByText('Reconnect'));
  expect(field('client_id').value).toBe('saved-id');
  await click(within(dialog()).getByLabelText('Close'));

  await click(within(row()).getByText('Disconnect'));
  expect(backend.callsOf('disconnect_spotify')).toHaveLength(1);
  expect(line()).toBe('Click Connect to link your Spotify');
  expect(within(row()).queryByText('Disconnect')).toBeNull();
  expect(within(row()).getByText('Connect')).toBeTruthy();
});

it('signs in through the two steps: a trimmed client id opens the authorize page, the pasted address is exchanged', async () => {
  await open();
  await click(within(row()).getByText('Connect'));
  expect(dialog().textContent).toContain('Add http://127.0.0.1:19847/callback to Redirect URIs');
  expect(within(dialog()).getByText('Spotify Developer Dashboard').getAttribute('target')).toBe('_blank');
  for (const text of ['', '   ']) {
    type('client_id', text);
    expect(button('Open Spotify Authorization').disabled).toBe(true);
  }
  type('client_id', '  abc  ');
  await click(button('Open Spotify Authorization'));
  expect(backend.callsOf('get_spotify_auth_url')).toEqual([{ clientId: 'abc' }]);
  expect(window.open).toHaveBeenCalledWith(AUTH_URL, '_blank');

  expect(field('callback_url').placeholder).toBe('http://127.0.0.1:19847/callback?code=...');
  type('callback_url', '  ');
  expect(button('Complete Connection').disabled).toBe(true);
  // Pasted without its state, or not an address at all: the dialog says so and nothing is sent.
  type('callback_url', 'http://127.0.0.1:19847/callback?code=c1');
  await click(button('Complete Connection'));
  expect(error()).toBe('Error: Invalid callback URL - missing code or state parameter');
  type('callback_url', 'http://127.0.0.1:19847/callback?code=c1&state=');
  await click(button('Complete Connection'));
  expect(error()).toBe('Error: Invalid callback URL - missing code or state parameter');
  type('callback_url', 'code=c1&state=s1');
  await click(button('Complete Connection'));
  expect(error()).toMatch(/^Error: .*Invalid URL/);
  expect(backend.callsOf('spotify_exchange_code')).toEqual([]);

  type('callback_url', ' http://127.0.0.1:19847/callback?code=c%2B1&state=s1 ');
  await click(button('Complete Connection'));
  expect(backend.callsOf('spotify_exchange_code')).toEqual([{ code: 'c+1', state: 's1' }]);
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(line()).toBe('Connected as Ann');

  // Opened again, it starts at the first step with the pasted field emptied.
  await click(within(row()).getByText('Reconnect'));
  expect(field('client_id').value).toBe('  abc  ');
  await click(button('Open Spotify Authorization'));
  expect(field('callback_url').value).toBe('');
});

it('shows a refused step in the dialog, keeps it until closed, and shows a failed connect in the row', async () => {
  backend.handlers.get_spotify_auth_url = () => Promise.reject('Failed to save: disk full');
  backend.handlers.spotify_exchange_code = () => Promise.reject('Invalid state parameter');
  await open();
  await click(within(row()).getByText('Connect'));
  type('client_id', 'abc');
  await click(button('Open Spotify Authorization'));
  expect(error()).toBe('Error: Failed to save: disk full');
  expect(window.open).not.toHaveBeenCalled();
  expect(field('client_id')).toBeTruthy();

  backend.handlers.get_spotify_auth_url = () => AUTH_URL;
  await click(button('Open Spotify Authorization'));
  expect(error()).toBeNull();
  type('callback_url', 'http://127.0.0.1:19847/callback?code=c1&state=old');
  await click(button('Complete Connection'));
  expect(error()).toBe('Error: Invalid state parameter');
  expect(line()).toBe('Invalid state parameter');
  await click(button('Back'));
  expect(field('client_id').value).toBe('abc');

  await click(button('Cancel'));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(line()).toBe('Click Connect to link your Spotify');

  backend.handlers.is_spotify_configured = () => Promise.reject('bridge gone');
  await click(within(row()).getByText('Connect'));
  expect(line()).toBe('bridge gone');
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('takes the one-step sign-in where it is built in', async () => {
  backend.handlers.is_spotify_configured = () => true;
  backend.handlers.spotify_connect = () => keep(connectedAs(null));
  await open();
  await click(within(row()).getByText('Connect'));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(line()).toBe('Connected');
});

it('says when Spotify did not answer the kept sign-in, and asks again until it answers', async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  stored = { ...NOT_CONNECTED, refreshFailed: true };
  await open();
  expect(line()).toBe('Spotify did not answer; retrying');
  expect(within(row()).getByText('Disconnect')).toBeTruthy();
  expect(within(row()).getByText('Reconnect')).toBeTruthy();
  const asked = backend.callsOf('get_spotify_state').length;
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(backend.callsOf('get_spotify_state')).toHaveLength(asked + 1);
  stored = connectedAs('Ann');
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(line()).toBe('Connected as Ann');
  await act(() => vi.advanceTimersByTimeAsync(30_000));
  expect(backend.callsOf('get_spotify_state')).toHaveLength(asked + 2);
  vi.useRealTimers();
});
