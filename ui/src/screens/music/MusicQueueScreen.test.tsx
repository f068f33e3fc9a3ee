import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { MusicQueueState, Song } from '../../api/music';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: MusicQueueScreen } = await import('./MusicQueueScreen');
const { EMPTY_MUSIC_STATE, useMusicStore } = await import('./musicStore');
const { ageOf, formatDuration } = await import('./rules');

const song = (id: string, change: Partial<Song> = {}): Song => ({
  id,
  title: `Title ${id}`,
  artist: `Artist ${id}`,
  durationSeconds: 187,
  thumbnailUrl: '',
  sourceUrl: `https://www.youtube.com/watch?v=${id}`,
  sourceType: 'youtube',
  requestedBy: 'Ann',
  requestedAt: new Date(Date.now() - 5 * 60_000).toISOString(),
  ...change,
});

let state: MusicQueueState;
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  useMusicStore.setState({ state: EMPTY_MUSIC_STATE, busy: false, error: null });
  state = { ...EMPTY_MUSIC_STATE, volume: 40, queue: [song('a'), song('b'), song('c')] };
  backend.answer({
    init_music_state: () => structuredClone(state),
    get_music_state: () => structuredClone(state),
    get_music_history: () => structuredClone(state.history),
    get_music_overlay_url: () => 'http://localhost:9876/music',
    add_song_to_queue: (args) => {
      const { url } = args as { url: string };
      if (url.includes('full')) throw 'Queue is full (max 50 songs)';
      state.queue.push(song('new'));
      return song('new');
    },
    reorder_queue: () => structuredClone(state),
    toggle_playback: () => structuredClone(state),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function open() {
  render(
    <MemoryRouter>
      <MusicQueueScreen />
    </MemoryRouter>,
  );
  await settle();
}
const field = () => screen.getByPlaceholderText('Paste YouTube URL...') as HTMLInputElement;
const addButton = () => screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement;
const rows = () => Array.from(document.querySelectorAll('.music-queue .music-row')) as HTMLElement[];

it('shows the player page addresses and reloads the state every two seconds only on the YouTube tab', async () => {
  await open();
  expect(screen.getByText('http://localhost:9876/music')).toBeTruthy();
  expect(screen.getByText('http://localhost:9876/music?mode=info')).toBeTruthy();
  expect(screen.getByText('💡 Enable "Control audio via OBS" in browser source properties')).toBeTruthy();
  expect(screen.getByText('Queue (3)')).toBeTruthy();
  expect(callsOf('init_music_state')).toHaveLength(1);
  expect(callsOf('get_music_history')).toHaveLength(1);
  await act(() => vi.advanceTimersByTimeAsync(4000));
  expect(callsOf('init_music_state')).toHaveLength(3);

  // Spotify is not connected (its check fails here): the tab asks to connect it, and the queue rests.
  fireEvent.click(screen.getByRole('tab', { name: 'Spotify' }));
  expect(screen.getByText('Connect Spotify')).toBeTruthy();
  await act(() => vi.advanceTimersByTimeAsync(6000));
  expect(callsOf('init_music_state')).toHaveLength(3);
  fireEvent.click(screen.getByRole('tab', { name: 'YouTube' }));
  await settle();
  expect(callsOf('init_music_state')).toHaveLength(4);
});

it('sends no blank link, keeps a refused one with the reason until the next reload, and empties the field once added', async () => {
  await open();
  expect(addButton().disabled).toBe(true);
  fireEvent.change(field(), { target: { value: '   ' } });
  expect(addButton().disabled).toBe(true);
  fireEvent.keyDown(field(), { key: 'Enter' });
  await settle();
  expect(callsOf('add_song_to_queue')).toEqual([]);

  fireEvent.change(field(), { target: { value: 'https://youtu.be/full' } });
  fireEvent.keyDown(field(), { key: 'Enter' });
  await settle();
  expect(callsOf('add_song_to_queue')).toEqual([{ url: 'https://youtu.be/full', requestedBy: 'Divedeer' }]);
  expect(screen.getByText('Queue is full (max 50 songs)')).toBeTruthy();
  expect(field().value).toBe('https://youtu.be/full');
  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.queryByText('Queue is full (max 50 songs)')).toBeNull();

  fireEvent.change(field(), { target: { value: 'https://youtu.be/ok' } });
  fireEvent.click(addButton());
  await settle();
  expect(field().value).toBe('');
  expect(screen.getByText('Queue (4)')).toBeTruthy();
});

it('moves a dropped row to the row it lands on, and sends nothing for a drop on itself', async () => {
  await open();
  fireEvent.dragStart(rows()[0]);
  fireEvent.drop(rows()[0]);
  await settle();
  expect(callsOf('reorder_queue')).toEqual([]);
  fireEvent.dragStart(rows()[0]);
  fireEvent.drop(rows()[2]);
  await settle();
  expect(callsOf('reorder_queue')).toEqual([{ songId: 'a', newIndex: 2 }]);
});

it('disables play and skip with nothing to play, and shows the current song, its controls and the history', async () => {
  state = { ...EMPTY_MUSIC_STATE };
  await open();
  expect(screen.getByText('No song playing')).toBeTruthy();
  expect(screen.getByText('Queue is empty')).toBeTruthy();
  expect(screen.getByText('No history yet')).toBeTruthy();
  expect((screen.getByRole('button', { name: 'Play' }) as HTMLButtonElement).disabled).toBe(true);
  expect((screen.getByRole('button', { name: 'Skip' }) as HTMLButtonElement).disabled).toBe(true);

  state = {
    ...EMPTY_MUSIC_STATE,
    currentSong: song('now', { requestedBy: 'Bob' }),
    isPlaying: true,
    divedeMuted: true,
    history: [song('old', { title: 'Older' }), song('new', { title: 'Newer' })],
  };
  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.getByText('Title now')).toBeTruthy();
  expect(screen.getByText('3:07')).toBeTruthy();
  expect(screen.getByText('Playing in OBS overlay')).toBeTruthy();
  expect(screen.getByTitle('Unmute stream audio')).toBeTruthy();
  expect((screen.getByLabelText('Volume') as HTMLInputElement).disabled).toBe(true);
  const recent = Array.from(document.querySelectorAll('.music-recent .music-title')).map((e) => e.textContent);
  expect(recent).toEqual(['Newer', 'Older']);
  expect(screen.getAllByText('Ann • 5m ago')).toHaveLength(2);
  fireEvent.click(screen.getAllByRole('button', { name: 'Pause' })[0]);
  await settle();
  expect(callsOf('toggle_playback')).toHaveLength(1);
});

it('writes lengths and ages in whole units', () => {
  expect([0, 59, 61, 600, 3725].map(formatDuration)).toEqual(['0:00', '0:59', '1:01', '10:00', '62:05']);
  const now = Date.parse('2026-12-15T12:00:00Z');
  const cases: [string, string][] = [
    ['2026-12-15T11:59:30+00:00', '0m ago'],
    ['2026-12-15T11:00:01+00:00', '59m ago'],
    ['2026-12-15T11:00:00+00:00', '1h ago'],
    ['2026-12-14T12:00:01+00:00', '23h ago'],
    ['2026-12-13T11:00:00+00:00', '2d ago'],
  ];
  for (const [at, age] of cases) expect(ageOf(at, now)).toBe(age);
});
