import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: LightsScreen } = await import('./LightsScreen');
const { resetPeerStatuses } = await import('../../stores/peerStatuses');

const unpaired = { connected: false, bridge_ip: null, lights_count: 0, rooms_count: 0 };
const paired = { ...unpaired, connected: true, bridge_ip: '192.168.1.20' };
const lights = [
  {
    id: '1',
    name: 'Desk',
    on: true,
    brightness: 40,
    hue: null,
    saturation: null,
    reachable: true,
    light_type: 'Extended color light',
  },
  {
    id: '2',
    name: 'Shelf',
    on: false,
    brightness: 100,
    hue: null,
    saturation: null,
    reachable: true,
    light_type: 'Dimmable light',
  },
];

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  resetPeerStatuses();
  backend.answer({
    hue_restore: () => unpaired,
    get_hue_status: () => unpaired,
    get_smart_home_chaos_mode_setting: () => false,
    hue_get_lights: () => lights,
    hue_get_rooms: () => [{ id: '5', name: 'Office', light_ids: ['1', '2', '9'], on: true, brightness: 60 }],
    hue_get_scenes: () => [
      { id: 's1', name: 'Focus', group: '5' },
      { id: 's2', name: 'Loose', group: null },
    ],
    hue_discover_bridges: () => [{ id: 'ecb5fa', ip: '192.168.1.20', name: 'Hue Bridge (ecb5fa)' }],
    hue_link_bridge: () => {
      throw 'Press the link button on the bridge first';
    },
    hue_disconnect: () => {
      throw 'poisoned lock: another task failed inside';
    },
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it("pairs: no bridge found, then a bridge, a link refused with the bridge's words, and a link made", async () => {
  backend.handlers.hue_discover_bridges = () => [];
  render(<LightsScreen />);
  await settle();
  fireEvent.click(screen.getByText('Discover Hue Bridge'));
  await settle();
  expect(screen.getByTestId('pairing-error').textContent).toBe(
    'No Hue bridges found. Make sure your bridge is on and connected to the network.',
  );
  expect((screen.getByText('Discover Hue Bridge').closest('button') as HTMLButtonElement).disabled).toBe(false);

  backend.handlers.hue_discover_bridges = () => [{ id: 'ecb5fa', ip: '192.168.1.20', name: 'Hue Bridge (ecb5fa)' }];
  fireEvent.click(screen.getByText('Discover Hue Bridge'));
  await settle();
  expect(screen.getByText('Found 1 bridge:')).toBeTruthy();
  fireEvent.click(screen.getByText('Connect'));
  fireEvent.click(screen.getByText('I Pressed the Button'));
  await settle();
  expect(callsOf('hue_link_bridge')).toEqual([{ bridgeIp: '192.168.1.20' }]);
  expect(screen.getByTestId('pairing-error').textContent).toBe('Press the link button on the bridge first');
  expect(screen.getByText('Press the Link Button')).toBeTruthy();

  backend.handlers.hue_link_bridge = () => 'new-user';
  fireEvent.click(screen.getByText('I Pressed the Button'));
  await settle();
  expect(screen.getByText('Control your Philips Hue lighting')).toBeTruthy();
  expect(screen.getByText('Quick Scenes (2)')).toBeTruthy();
});

it('shows the pairing of this run that only the status knows, and a failed restore as unpaired', async () => {
  backend.handlers.get_hue_status = () => paired;
  render(<LightsScreen />);
  await settle();
  expect(screen.getByText('Connected')).toBeTruthy();
  // Two of the room's three lights are listed.
  expect(within(document.querySelector('[data-room="5"]') as HTMLElement).getByText('2 lights')).toBeTruthy();
  cleanup();

  backend.handlers.hue_restore = () => {
    throw 'bridge gone';
  };
  render(<LightsScreen />);
  await settle();
  expect(callsOf('get_hue_status')).toHaveLength(1);
  expect(screen.getByText('Connect your smart lighting system')).toBeTruthy();
});

it('sends one brightness per burst, toggles only on success and recalls only scenes of a room', async () => {
  backend.handlers.hue_restore = () => paired;
  backend.handlers.hue_set_brightness = () => null;
  backend.handlers.hue_toggle_light = () => {
    throw 'Light unreachable';
  };
  backend.handlers.hue_activate_scene = () => null;
  render(<LightsScreen />);
  await settle();

  const slider = screen.getByLabelText('Desk brightness');
  fireEvent.change(slider, { target: { value: '60' } });
  fireEvent.change(slider, { target: { value: '80' } });
  expect(screen.getByText('80%')).toBeTruthy();
  await act(() => vi.advanceTimersByTimeAsync(200));
  expect(callsOf('hue_set_brightness')).toEqual([{ lightId: '1', brightness: 80 }]);
  expect((screen.getByLabelText('Shelf brightness') as HTMLInputElement).disabled).toBe(true);

  fireEvent.click(screen.getByLabelText('Desk power'));
  await settle();
  expect(callsOf('hue_toggle_light')).toEqual([{ lightId: '1', on: false }]);
  expect(document.querySelector('[data-light="1"]')?.getAttribute('data-on')).toBe('true');

  fireEvent.click(screen.getByText('Loose'));
  fireEvent.click(screen.getByText('Focus'));
  await settle();
  expect(callsOf('hue_activate_scene')).toEqual([{ sceneId: 's1', groupId: '5' }]);
  expect(callsOf('hue_get_lights')).toHaveLength(2);
});

it('goes back to an empty discovery after "Settings", even when the disconnect fails', async () => {
  backend.handlers.hue_restore = () => paired;
  render(<LightsScreen />);
  await settle();
  fireEvent.click(screen.getByText('Settings'));
  await settle();
  expect(callsOf('hue_disconnect')).toHaveLength(1);
  expect(screen.getByText('Discover Hue Bridge')).toBeTruthy();
  expect(screen.queryByText(/Found/)).toBeNull();
});

it('shows a failed command naming the bridge by its address, never its user name, until one succeeds', async () => {
  backend.handlers.hue_restore = () => paired;
  // A bridge that takes the connection and never answers: the command runs into its time-out.
  const silent = (text: string) => () => new Promise((_, reject) => setTimeout(() => reject(text), 5000));
  backend.handlers.hue_toggle_light = silent('Failed to toggle light: no answer within 5 seconds');
  backend.handlers.hue_set_room_brightness = silent('Failed to set room brightness: no answer within 5 seconds');
  backend.handlers.hue_toggle_room = () => {
    throw 'Failed to toggle room: 404 Not Found - no route /api/s3cr3tUser/groups/5/action';
  };
  render(<LightsScreen />);
  await settle();
  expect(screen.queryByTestId('command-error')).toBeNull();

  const cases: [() => void, string][] = [
    [
      () => fireEvent.click(screen.getByLabelText('Desk power')),
      'Hue bridge at 192.168.1.20: Failed to toggle light: no answer within 5 seconds',
    ],
    [
      () => fireEvent.change(screen.getByLabelText('Office brightness'), { target: { value: '30' } }),
      'Hue bridge at 192.168.1.20: Failed to set room brightness: no answer within 5 seconds',
    ],
    [
      () => fireEvent.click(screen.getByLabelText('Office power')),
      'Hue bridge at 192.168.1.20: Failed to toggle room: 404 Not Found - no route /api/***/groups/5/action',
    ],
  ];
  for (const [act_, shown] of cases) {
    act_();
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(5200));
    expect(screen.getByTestId('command-error').textContent).toBe(shown);
    expect(screen.getByTestId('command-error').textContent).not.toContain('s3cr3tUser');
  }

  backend.handlers.hue_toggle_light = () => null;
  fireEvent.click(screen.getByLabelText('Desk power'));
  await settle();
  expect(screen.queryByTestId('command-error')).toBeNull();
});
