import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { DEFAULT_MOUSE_TRACKER_SETTINGS, type MouseTrackerSettings } from '../../api/mouseTracker';
import { useOBSStore } from '../../stores/obsStore';
import { canvasEntry, sourcePixelsPerPoint, sourceSize } from './rules';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: MouseTrackerScreen } = await import('./MouseTrackerScreen');

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
let transform: Record<string, unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  transform = { positionX: 0, sourceWidth: 3840, sourceHeight: 2160 };
  useOBSStore.setState({ connected: true });
  backend.answer({
    get_mouse_tracker_url: () => 'http://localhost:9878/mouse-tracker',
    get_mouse_tracker_settings: () => ({ ...DEFAULT_MOUSE_TRACKER_SETTINGS, zoom_level: 3 }),
    save_mouse_tracker_settings: () => null,
    get_scenes: () => [{ name: 'Main' }, { name: 'BRB' }],
    get_scene_items: () => ['Webcam', 'Screen'],
    get_scene_item_id: () => 2,
    get_scene_item_transform: () => transform,
    start_mouse_tracking: () => null,
    stop_mouse_tracking: () => null,
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function chooseItem() {
  fireEvent.change(screen.getByTestId('scene-select'), { target: { value: 'Main' } });
  await settle();
  fireEvent.change(screen.getByTestId('source-select'), { target: { value: 'Screen' } });
  await settle();
}

it('starts tracking the chosen item with its source size, and stops when the screen is left', async () => {
  const { unmount } = render(<MouseTrackerScreen />);
  await settle();
  expect(callsOf('get_mouse_tracker_url')).toHaveLength(1);
  expect(screen.getByRole('button', { name: '3x' }).getAttribute('aria-pressed')).toBe('true');
  const button = screen.getByTestId('tracking-button') as HTMLButtonElement;
  expect(button.disabled).toBe(true);

  await chooseItem();
  expect(callsOf('get_scene_item_id')).toEqual([{ sceneName: 'Main', sourceName: 'Screen' }]);
  fireEvent.click(button);
  await settle();
  expect(callsOf('start_mouse_tracking')).toEqual([{ sceneName: 'Main', sceneItemId: 2, sourceWidth: 3840, sourceHeight: 2160 }]);
  expect(screen.getByText('TRACKING')).toBeTruthy();
  expect(screen.getByTestId('tracking-line').textContent).toBe('Tracking Active | Zoom: 3x');

  unmount();
  await settle();
  expect(callsOf('stop_mouse_tracking')).toHaveLength(1);
});

it('stays not tracking when the start fails, and shows the hint without OBS', async () => {
  backend.handlers.start_mouse_tracking = () => {
    throw 'OBS is not connected';
  };
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<MouseTrackerScreen />);
  await settle();
  await chooseItem();
  fireEvent.click(screen.getByTestId('tracking-button'));
  await settle();
  expect(error).toHaveBeenCalledWith('Failed to start tracking:', 'OBS is not connected');
  expect(screen.queryByText('TRACKING')).toBeNull();

  act(() => useOBSStore.setState({ connected: false }));
  expect(screen.getByText('Connect to OBS in the OBS Studio page to enable mouse tracking.')).toBeTruthy();
  error.mockRestore();
});

it('saves the whole record on every change; an emptied canvas width saves 1920', async () => {
  render(<MouseTrackerScreen />);
  await settle();
  fireEvent.click(screen.getByRole('button', { name: '2.5x' }));
  fireEvent.click(screen.getByRole('button', { name: /Advanced/ }));
  fireEvent.change(screen.getByLabelText('Canvas width'), { target: { value: '' } });
  const saved = callsOf('save_mouse_tracker_settings') as { settings: MouseTrackerSettings }[];
  expect(saved.map((s) => s.settings.zoom_level)).toEqual([2.5, 2.5]);
  expect(saved[1].settings).toEqual({ ...DEFAULT_MOUSE_TRACKER_SETTINGS, zoom_level: 2.5, screen_width: 1920 });
});

it('sizes a source that reports none from the canvas, at the platform factor', () => {
  const settings = { ...DEFAULT_MOUSE_TRACKER_SETTINGS };
  expect(sourcePixelsPerPoint('MacIntel')).toBe(2);
  expect(sourcePixelsPerPoint('Linux x86_64')).toBe(1);
  expect(sourceSize({}, settings, 2)).toEqual({ width: 3840, height: 2160 });
  expect(sourceSize({ sourceWidth: 0, sourceHeight: 0 }, settings, 1)).toEqual({ width: 1920, height: 1080 });
  expect(sourceSize({ sourceWidth: 2559.6, sourceHeight: 1440 }, settings, 1)).toEqual({ width: 2560, height: 1440 });
  expect([canvasEntry('', 1920), canvasEntry('abc', 1080), canvasEntry('-5', 1920), canvasEntry('2560', 1920)]).toEqual([
    1920, 1080, -5, 2560,
  ]);
});
