import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { DEFAULT_WATCH_SETTINGS, type QueueState, type VideoEntry, type WatchSettings } from '../../api/watch';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);
vi.mock('../../ptt/beep', () => ({ playBeep: vi.fn(), audioContext: vi.fn() }));

const { default: WatchTogetherScreen } = await import('./WatchTogetherScreen');
const { useOBSStore } = await import('../../stores/obsStore');

const entry = (id: string, change: Partial<VideoEntry> = {}): VideoEntry => ({
  id,
  url: `https://youtu.be/${id}`,
  video_id: id,
  platform: 'YouTube',
  title: `Video ${id}`,
  submitted_by: 'viewer',
  approved: true,
  played: false,
  ...change,
});

let queue: QueueState;
let settings: WatchSettings;
let volumes: Record<string, number>;
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  queue = { queue: [], current: null, is_playing: false, volume: 50 };
  settings = { ...DEFAULT_WATCH_SETTINGS };
  volumes = { Browser: 80 };
  backend.answer({
    get_watch_queue: () => ({ ...queue, current: queue.queue.find((e) => e.approved && !e.played) ?? null }),
    get_watch_settings: () => ({ ...settings }),
    get_watch_overlay_url: () => 'http://localhost:9877/watch',
    get_twitch_status: () => ({ connected: false, authenticated: false }),
    get_scenes: () => [
      { id: '0', name: 'Main' },
      { id: '1', name: 'Watch' },
    ],
    get_inputs: () => ['Mic/Aux', 'Browser'],
    save_watch_settings: (args) => ((settings = (args as { settings: WatchSettings }).settings), null),
    add_to_queue: (args) => {
      const { url } = args as { url: string };
      if (!url.includes('youtu')) throw 'Only YouTube videos are supported';
      queue.queue.push(entry('new', { url }));
      return queue.queue[queue.queue.length - 1];
    },
    reorder_queue_video: () => true,
    toggle_watch_playback: () => (queue.is_playing = !queue.is_playing),
    register_ptt_shortcut: () => null,
    unregister_ptt_shortcut: () => null,
    get_input_volume: (args) => {
      const { inputName } = args as { inputName: string };
      if (!(inputName in volumes)) throw `No source was found by the name of \`${inputName}\`.`;
      return { volume: volumes[inputName], volume_db: null };
    },
    set_input_volume: () => 0,
    set_input_mute: () => true,
  });
  useOBSStore.setState({ connected: false });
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
      <WatchTogetherScreen />
    </MemoryRouter>,
  );
  await settle();
}

it('opens with its loads in order, keeps the stored scene and warns while Twitch is not signed in', async () => {
  localStorage.setItem('watchTogether_selectedScene', 'Watch');
  await open();
  const names = backend.invoke.mock.calls.map(([n]) => n).filter((n) => !n.includes('ptt'));
  expect(names.slice(0, 5)).toEqual([
    'get_watch_queue',
    'get_watch_overlay_url',
    'get_watch_settings',
    'get_twitch_status',
    'get_scenes',
  ]);
  expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Watch');
  expect(screen.getByText("The !watch chat command won't work until you connect to Twitch.")).toBeTruthy();
  expect(screen.getByText('http://localhost:9877/watch')).toBeTruthy();
  expect(screen.getByText('Queue is empty. Add a YouTube URL above!')).toBeTruthy();
});

it('adds the trimmed link as the streamer, shows a refusal below the field and clears it on success', async () => {
  await open();
  const field = screen.getByPlaceholderText('Paste YouTube URL...') as HTMLInputElement;
  fireEvent.change(field, { target: { value: '  https://vimeo.com/1 ' } });
  fireEvent.keyDown(field, { key: 'Enter' });
  await settle();
  expect(screen.getByText('Only YouTube videos are supported')).toBeTruthy();
  expect(field.value).toBe('  https://vimeo.com/1 ');

  fireEvent.change(field, { target: { value: 'https://youtu.be/abc' } });
  fireEvent.click(screen.getByText('Add'));
  await settle();
  expect(callsOf('add_to_queue').slice(-1)).toEqual([
    { url: 'https://youtu.be/abc', submittedBy: 'Divedeer', autoApprove: true },
  ]);
  expect(field.value).toBe('');
  expect(screen.queryByText('Only YouTube videos are supported')).toBeNull();
  expect(screen.getByText('Video new')).toBeTruthy();
  expect(screen.getByText('⏸ Up Next')).toBeTruthy();
});

it('lists pending entries first, hides played ones, and picks the second of two upcoming at random', async () => {
  queue.queue = [entry('a'), entry('p', { approved: false }), entry('b'), entry('old', { played: true })];
  await open();
  const rows = Array.from(document.querySelectorAll('.watch-row')).map((r) => r.getAttribute('data-video-id'));
  expect(rows).toEqual(['p', 'a', 'b']);
  expect(screen.getByText('Clear (1)')).toBeTruthy();
  fireEvent.click(screen.getByText('Pick Random'));
  await settle();
  expect(callsOf('reorder_queue_video')).toEqual([{ videoId: 'b', newIndex: 0 }]);
});

it('registers push-to-talk only while enabled, playing and connected, and ducks while held', async () => {
  queue.queue = [entry('a')];
  await open();
  act(() => useOBSStore.setState({ connected: true }));
  await settle();
  expect(callsOf('register_ptt_shortcut')).toEqual([]);

  fireEvent.click(screen.getByText('Play'));
  await settle();
  await settle(); // the registration waits one turn
  expect(callsOf('register_ptt_shortcut')).toEqual([{ hotkey: 'Control+Shift+Space' }]);
  backend.send('ptt-pressed');
  await settle();
  expect(screen.getByText('TALKING')).toBeTruthy();
  expect(callsOf('set_input_volume')).toEqual([{ inputName: 'Browser', volume: 64 }]);
  expect(callsOf('set_input_mute')).toEqual([{ inputName: 'Mic/Aux', muted: false }]);
  backend.send('ptt-released');
  await settle();
  expect(screen.queryByText('TALKING')).toBeNull();
  expect(callsOf('set_input_volume').slice(-1)).toEqual([{ inputName: 'Browser', volume: 80 }]);
  expect(callsOf('set_input_mute').slice(-1)).toEqual([{ inputName: 'Mic/Aux', muted: true }]);

  // A press whose volume query fails leaves the sound alone, and so does its release.
  fireEvent.click(screen.getByText('Settings'));
  const dialog = screen.getByRole('dialog', { name: 'Watch Together Settings' });
  fireEvent.click(within(dialog).getByLabelText('Auto-mute Mic While Playing'));
  await settle();
  fireEvent.change(within(dialog).getByLabelText('OBS Audio Source (YouTube/Browser)'), { target: { value: '' } });
  await settle();
  await settle();
  const set = callsOf('set_input_volume').length;
  backend.send('ptt-pressed');
  await settle();
  backend.send('ptt-released');
  await settle();
  expect(callsOf('set_input_volume')).toHaveLength(set);

  const unregistered = callsOf('unregister_ptt_shortcut').length;
  act(() => useOBSStore.setState({ connected: false }));
  await settle();
  expect(callsOf('unregister_ptt_shortcut').length).toBeGreaterThan(unregistered);
  expect(callsOf('register_ptt_shortcut')).toHaveLength(2); // again after the audio source changed
});

it('captures the hotkey from the keys held together and saves it on the first release', async () => {
  await open();
  fireEvent.click(screen.getByText('Settings'));
  const field = screen.getByRole('textbox', { name: 'PTT Hotkey' });
  expect(field.textContent).toBe('Control+Shift+Space');
  fireEvent.click(field);
  expect(field.textContent).toBe('Press keys...');
  fireEvent.keyDown(field, { key: 'Control', ctrlKey: true });
  fireEvent.keyDown(field, { key: 'Shift', ctrlKey: true, shiftKey: true });
  fireEvent.keyDown(field, { key: 'k', ctrlKey: true, shiftKey: true });
  expect(field.textContent).toBe('Control + Shift + K');
  fireEvent.keyUp(field, { key: 'k', ctrlKey: true, shiftKey: true });
  await settle();
  expect(callsOf('save_watch_settings').slice(-1)).toEqual([
    { settings: { ...DEFAULT_WATCH_SETTINGS, ptt_hotkey: 'Control+Shift+K' } },
  ]);
  expect(field.textContent).toBe('Control+Shift+K');
});
