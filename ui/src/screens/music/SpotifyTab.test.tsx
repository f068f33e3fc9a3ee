import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { SpotifyNowPlaying, SpotifyQueueItem } from '../../api/spotify';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: MusicQueueScreen } = await import('./MusicQueueScreen');
const { formatMs } = await import('./rules');
const { EMPTY_MUSIC_STATE } = await import('./musicStore');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

const TRACK: SpotifyNowPlaying = {
  isPlaying: true,
  trackName: 'Harbour Lights',
  artistName: 'A, B, C',
  albumName: 'Night Ferry',
  albumArtUrl: '',
  durationMs: 187_000,
  progressMs: 65_400,
  trackUrl: 'https://open.spotify.com/track/1',
};
const item = (n: number): SpotifyQueueItem => ({
  trackName: `Track ${n}`,
  artistName: 'Someone',
  albumArtUrl: n === 1 ? 'https://i.scdn.co/image/1' : '',
  durationMs: 200_000 + n * 1000,
  trackUrl: `https://open.spotify.com/track/q${n}`,
});

let playing: SpotifyNowPlaying | null;
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const spotifyCalls = () =>
  backend.invoke.mock.calls.map(([n]) => n).filter((n) => /spotify/.test(n) && n !== 'get_spotify_state');
const SIGNED_IN = { connected: true, userName: 'Nightjar', userImage: null, nowPlaying: null };

let unlisten: () => void;
beforeEach(async () => {
  vi.useFakeTimers();
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  playing = { ...TRACK };
  backend.answer({
    init_music_state: () => EMPTY_MUSIC_STATE,
    get_music_history: () => [],
    get_music_overlay_url: () => 'http://localhost:9876/music',
    get_spotify_state: () => SIGNED_IN,
    get_spotify_now_playing: () => (playing ? { ...playing } : Promise.reject('Nothing currently playing')),
    get_spotify_queue: () => Array.from({ length: 25 }, (_, i) => item(i + 1)),
    spotify_play: () => {
      playing = { ...TRACK, isPlaying: true };
      return null;
    },
    spotify_pause: () => {
      playing = { ...TRACK, isPlaying: false };
      return null;
    },
    spotify_next: () => null,
    spotify_previous: () => Promise.reject('Failed to go previous: no reply'),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  unlisten();
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function openSpotifyTab() {
  render(
    <MemoryRouter>
      <MusicQueueScreen />
    </MemoryRouter>,
  );
  await settle();
  backend.invoke.mockClear();
  fireEvent.click(screen.getByRole('tab', { name: 'Spotify' }));
  await settle();
}
const click = (name: string) => act(async () => void fireEvent.click(screen.getByRole('button', { name })));

it('writes times as minutes and two-digit seconds', () => {
  expect([0, 999, 7_000, 65_400, 187_000, 3_600_000].map(formatMs)).toEqual(['0:00', '0:00', '0:07', '1:05', '3:07', '60:00']);
});

it('shows the track and the first ten of the queue, refreshing both together every five seconds only while the tab shows', async () => {
  await openSpotifyTab();
  expect(spotifyCalls()).toEqual(['get_spotify_now_playing', 'get_spotify_queue']);
  expect(screen.getByText('Harbour Lights')).toBeTruthy();
  expect(screen.getByText('A, B, C')).toBeTruthy();
  expect(screen.getByText('1:05')).toBeTruthy();
  expect(screen.getByText('3:07')).toBeTruthy();
  expect((document.querySelector('.spotify-progress-fill') as HTMLElement).style.width).toBe(`${(65_400 / 187_000) * 100}%`);
  expect(screen.getByRole('img', { name: 'Night Ferry' })).toBeTruthy();
  expect(screen.getByRole('link', { name: 'Open in Spotify' }).getAttribute('href')).toBe(TRACK.trackUrl);
  expect(screen.getByRole('link', { name: 'Open in Spotify' }).getAttribute('target')).toBe('_blank');

  const queue = document.querySelector('.spotify-queue') as HTMLElement;
  expect(within(queue).getByRole('heading').textContent).toBe('Up Next (25)');
  const rows = queue.querySelectorAll('.music-row');
  expect(rows).toHaveLength(10);
  expect(rows[0].textContent).toBe('1Track 1Someone3:21');
  expect((rows[0].querySelector('img') as HTMLImageElement).alt).toBe('Track 1');
  expect(within(rows[1] as HTMLElement).getByRole('img', { name: 'Track 2' }).tagName).toBe('DIV');
  // Art that does not load gives way to the placeholder.
  fireEvent.error(rows[0].querySelector('img') as HTMLImageElement);
  expect(within(rows[0] as HTMLElement).getByRole('img', { name: 'Track 1' }).tagName).toBe('DIV');
  expect(screen.getByText('Connected').className).toBe('spotify-accent');

  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(callsOf('get_spotify_now_playing')).toHaveLength(3);
  expect(callsOf('get_spotify_queue')).toHaveLength(3);

  fireEvent.click(screen.getByRole('tab', { name: 'YouTube' }));
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(callsOf('get_spotify_now_playing')).toHaveLength(3);
});

it('pauses and plays with a refresh at once, skips with a refresh half a second later, and only logs a failed control', async () => {
  await openSpotifyTab();
  backend.invoke.mockClear();
  await click('Pause');
  expect(spotifyCalls()).toEqual(['spotify_pause', 'get_spotify_now_playing', 'get_spotify_queue']);
  await click('Play');
  expect(callsOf('spotify_play')).toHaveLength(1);
  expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();

  backend.invoke.mockClear();
  await click('Next');
  expect(spotifyCalls()).toEqual(['spotify_next']);
  await act(() => vi.advanceTimersByTimeAsync(499));
  expect(callsOf('get_spotify_now_playing')).toHaveLength(0);
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(callsOf('get_spotify_now_playing')).toHaveLength(1);

  backend.invoke.mockClear();
  await click('Previous');
  await act(() => vi.advanceTimersByTimeAsync(1000));
  expect(spotifyCalls()).toEqual(['spotify_previous']);
  expect(console.error).toHaveBeenCalledWith('Failed to go previous:', 'Failed to go previous: no reply');
  expect(screen.queryByRole('alert')).toBeNull();
});

it('counts a failed now-playing call as nothing playing and a failed queue call as an empty queue', async () => {
  playing = null;
  backend.handlers.get_spotify_queue = () => Promise.reject('Failed to parse queue: missing field `artists`');
  await openSpotifyTab();
  expect(screen.getByText('Nothing playing on Spotify')).toBeTruthy();
  expect(screen.getByText('Start playing something in your Spotify app')).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'Pause' })).toBeNull();
  expect(screen.queryByRole('button', { name: 'Play' })).toBeNull();
  expect(screen.getByText('Up Next (0)')).toBeTruthy();
  expect(screen.getByText('No tracks in queue')).toBeTruthy();

  // The refresh button asks again at once; a paused track shows Play.
  playing = { ...TRACK, isPlaying: false };
  await click('Refresh');
  expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
});

it('asks to connect in Settings and calls nothing while not connected', async () => {
  backend.handlers.get_spotify_state = () => Promise.reject('no record');
  await openSpotifyTab();
  expect(screen.getByRole('heading', { name: 'Connect Spotify' })).toBeTruthy();
  expect(screen.getByText("Connect your Spotify account in Settings to see what's playing")).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Go to Settings' })).toBeTruthy();
  expect(screen.getByText('Not connected')).toBeTruthy();
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(spotifyCalls()).toEqual([]);

  // A sign-in elsewhere reaches the tab by the back end's event, without asking.
  await act(() => backend.send('spotify-status-changed', SIGNED_IN));
  expect(screen.getByText('Harbour Lights')).toBeTruthy();
  expect(backend.callsOf('get_spotify_state')).toEqual([]);
});

it('says so while Spotify does not answer the refresh, asking again until it does', async () => {
  const unanswered = { connected: false, userName: null, userImage: null, nowPlaying: null, refreshFailed: true };
  let state: object = unanswered;
  backend.handlers.get_spotify_state = () => state;
  await openSpotifyTab();
  expect(screen.getByRole('heading', { name: 'Spotify did not answer; retrying' })).toBeTruthy();
  expect(screen.queryByRole('heading', { name: 'Connect Spotify' })).toBeNull();
  expect(document.querySelector('.spotify-side')?.textContent).toContain('Status: Spotify did not answer; retrying');
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(backend.callsOf('get_spotify_state')).toHaveLength(1);
  expect(spotifyCalls()).toEqual([]);

  state = SIGNED_IN;
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(screen.getByText('Harbour Lights')).toBeTruthy();
  expect(screen.getByText('Connected').className).toBe('spotify-accent');
  await act(() => vi.advanceTimersByTimeAsync(30_000));
  expect(backend.callsOf('get_spotify_state')).toHaveLength(2);

  // Told by the back end's event that it stopped answering again.
  await act(() => backend.send('spotify-status-changed', unanswered));
  expect(screen.getByRole('heading', { name: 'Spotify did not answer; retrying' })).toBeTruthy();
});
