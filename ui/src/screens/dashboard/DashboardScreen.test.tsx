import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter } from 'react-router-dom';

// The back end as the screen sees it through the bridge: a signed-in broadcaster, live for
// 25 hours and 3 seconds, and a channel with a title, a category and two tags.
const backend = vi.hoisted(() => ({
  invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => undefined),
}));

vi.mock('../../bridge', () => ({
  invoke: (name: string, args?: unknown) => backend.invoke(name, args),
  emit: vi.fn(),
  listen: async () => () => {},
}));

const { default: DashboardScreen } = await import('./DashboardScreen');
const { useOBSStore } = await import('../../stores/obsStore');
const { useMessageStore } = await import('../../stores/messageStore');
const { resetPeerStatuses } = await import('../../stores/peerStatuses');
const { useTwitchStore } = await import('../../stores/twitchStore');

const NOW = Date.parse('2026-12-15T04:00:00Z');
const STARTED = new Date(NOW - (25 * 3600 + 3) * 1000).toISOString();

type Handler = (args: unknown) => unknown;
let handlers: Record<string, Handler>;

function answer(name: string, args: unknown) {
  const handler = handlers[name];
  if (!handler) throw `Command ${name} not found`;
  return handler(args);
}

const callsOf = (name: string) => backend.invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  resetPeerStatuses();
  handlers = {
    restore_twitch: () => ({ connected: true, authenticated: true }),
    get_twitch_status: () => ({ connected: true, authenticated: true, user_name: 'Corvus' }),
    get_divede_info: () => ({
      is_live: true,
      viewer_count: 1234,
      title: 'Old title',
      game_name: 'Just Chatting',
      started_at: STARTED,
    }),
    get_channel_info: () => ({ title: 'Old title', game_id: '509658', game_name: 'Just Chatting', tags: ['English', 'Chill'] }),
    search_categories: () => [
      { id: '509658', name: 'Just Chatting', box_art_url: 'a' },
      { id: '743', name: 'Chess', box_art_url: 'b' },
    ],
    update_channel_info: () => null,
    get_scenes: () => [],
  };
  backend.invoke.mockReset();
  backend.invoke.mockImplementation(async (name: string, args?: unknown) => answer(name, args));
  useOBSStore.setState({ connected: false, isDivedeing: false });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function mount() {
  render(
    <MemoryRouter>
      <DashboardScreen />
    </MemoryRouter>,
  );
  await settle();
  await settle();
}

describe('Dashboard', () => {
  it('shows viewers and the stream clock while signed in and live', async () => {
    await mount();
    expect(screen.getByTestId('viewer-count').textContent).toBe((1234).toLocaleString());
    expect(screen.getByText('Current Viewers')).toBeTruthy();
    expect(screen.getByTestId('divede-time').textContent).toBe('25:00:03');
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByTestId('divede-time').textContent).toBe('25:00:05');
    expect(screen.getByText('Not Divedeing')).toBeTruthy();

    expect(callsOf('get_divede_info')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(callsOf('get_divede_info')).toHaveLength(2);
  });

  it('shows dashes and no channel card until Twitch is connected', async () => {
    handlers.get_twitch_status = () => ({ connected: false, authenticated: false });
    await mount();
    expect(screen.getByTestId('viewer-count').textContent).toBe('--');
    expect(screen.getByText('Connect Twitch')).toBeTruthy();
    expect(screen.getByTestId('divede-time').textContent).toBe('--:--:--');
    expect(screen.queryByText('Divede Info')).toBeNull();
    expect(callsOf('get_divede_info')).toHaveLength(0);
  });

  it('feeds its sign-in poll into the Twitch store, which every screen and the header show', async () => {
    await mount();
    expect(screen.getByText('Current Viewers')).toBeTruthy();
    expect(callsOf('get_twitch_status')).toHaveLength(1);
    handlers.get_twitch_status = () => ({ connected: false, authenticated: false });
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(callsOf('get_twitch_status')).toHaveLength(2);
    expect(useTwitchStore.getState().status.connected).toBe(false);
    expect(screen.getByText('Connect Twitch')).toBeTruthy();
    expect(screen.queryByText('Divede Info')).toBeNull();
  });

  it('edits the channel: category search from two characters, tags split, saved and re-read', async () => {
    await mount();
    const card = screen.getByRole('region', { name: 'Divede Info' });
    expect(within(card).getByText('Old title')).toBeTruthy();
    expect(within(card).getByText('Chill')).toBeTruthy();

    fireEvent.click(within(card).getByText('Edit'));
    const title = screen.getByPlaceholderText('Enter stream title...') as HTMLInputElement;
    const category = screen.getByPlaceholderText('Search category...') as HTMLInputElement;
    const tags = screen.getByPlaceholderText('english, coding, creative...') as HTMLInputElement;
    expect(title.value).toBe('Old title');
    expect(category.value).toBe('Just Chatting');
    expect(tags.value).toBe('English, Chill');

    fireEvent.change(category, { target: { value: 'c' } });
    await settle();
    expect(callsOf('search_categories')).toHaveLength(0);
    expect(screen.queryByRole('listbox')).toBeNull();

    fireEvent.change(category, { target: { value: 'ch' } });
    await settle();
    expect(callsOf('search_categories')).toEqual([{ query: 'ch' }]);
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Chess'));
    expect(category.value).toBe('Chess');
    expect(screen.queryByRole('listbox')).toBeNull();

    fireEvent.change(title, { target: { value: 'Late night chess' } });
    fireEvent.change(tags, { target: { value: ' a, , b,' } });
    handlers.get_channel_info = () => ({ title: 'Late night chess', game_id: '743', game_name: 'Chess', tags: ['a', 'b'] });
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('update_channel_info')).toEqual([{ title: 'Late night chess', gameId: '743', tags: ['a', 'b'] }]);
    expect(screen.queryByPlaceholderText('Enter stream title...')).toBeNull();
    expect(within(card).getByText('Late night chess')).toBeTruthy();
    expect(within(card).getByText('Chess')).toBeTruthy();
  });

  it('drops a search answer that arrives after a newer search', async () => {
    let releaseFirst: (v: unknown) => void = () => {};
    handlers.search_categories = (args) =>
      (args as { query: string }).query === 'ch'
        ? new Promise((resolve) => (releaseFirst = resolve))
        : [{ id: '743', name: 'Chess' }];
    await mount();
    fireEvent.click(screen.getByText('Edit'));
    const category = screen.getByPlaceholderText('Search category...');
    fireEvent.change(category, { target: { value: 'ch' } });
    fireEvent.change(category, { target: { value: 'che' } });
    await settle();
    releaseFirst([{ id: '509658', name: 'Just Chatting' }]);
    await settle();
    const options = within(screen.getByRole('listbox')).getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual(['Chess']);
  });

  it('sends three nulls for an empty editor and shows the refusal in the message area', async () => {
    handlers.get_channel_info = () => ({});
    handlers.update_channel_info = () => {
      throw 'No fields to update';
    };
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await mount();
    expect(screen.getAllByText('Not set')).toHaveLength(2);
    expect(screen.getByText('No tags')).toBeTruthy();
    fireEvent.click(screen.getByText('Edit'));
    fireEvent.click(screen.getByText('Save'));
    await settle();
    expect(callsOf('update_channel_info')).toEqual([{ title: null, gameId: null, tags: null }]);
    expect(useMessageStore.getState().messages.map((m) => m.text)).toEqual(['Failed to save: No fields to update']);
    expect(alert).not.toHaveBeenCalled();
    expect((screen.getByText('Save') as HTMLButtonElement).disabled).toBe(false);
  });

  it('lays the scenes out in at most four columns and switches on click', async () => {
    const names = ['Main', 'BRB', 'Ending', 'Intro', 'Chat', 'Game', 'Cam'];
    handlers.get_scenes = () => names.map((name) => ({ name, is_active: name === 'Main' }));
    handlers.switch_scene = () => null;
    await mount();
    expect(screen.getByText('Connect to OBS to see scenes')).toBeTruthy();
    expect(screen.getByText('Connect OBS in Settings').closest('a')?.getAttribute('href')).toBe('/settings#obs');

    act(() => useOBSStore.setState({ connected: true, isDivedeing: true }));
    await settle();
    const grid = screen.getByRole('region', { name: 'Quick Scenes' }).querySelector('.scene-grid') as HTMLElement;
    expect(grid.dataset.columns).toBe('4');
    expect(grid.querySelectorAll('button')).toHaveLength(7);
    expect(screen.getByText('Main').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Live Now')).toBeTruthy();
    expect(screen.queryByText('Connect OBS in Settings')).toBeNull();

    fireEvent.click(screen.getByText('BRB'));
    await settle();
    expect(callsOf('switch_scene')).toEqual([{ sceneName: 'BRB' }]);
    expect(callsOf('get_scenes')).toHaveLength(2);

    handlers.get_scenes = () => [];
    act(() => useOBSStore.setState({ connected: false }));
    await settle();
    expect(screen.getByText('Connect to OBS to see scenes')).toBeTruthy();
  });
});
