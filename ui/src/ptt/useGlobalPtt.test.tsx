import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend());
vi.mock('../bridge', () => backend.bridge);

const { useGlobalPtt } = await import('./useGlobalPtt');
const { default: PushToTalkCard } = await import('../screens/settings/PushToTalkCard');
const { defaultSettings, useSettingsStore } = await import('../stores/settings');
const { useOBSStore } = await import('../stores/obsStore');

const calls = () => backend.invoke.mock.calls;
const names = () => calls().map(([n]) => n);
const last = <T,>(list: T[]) => list[list.length - 1];
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const setSettings = (s: Partial<typeof defaultSettings>) =>
  act(() => useSettingsStore.setState({ settings: { ...defaultSettings, ...s } }));

function Root() {
  useGlobalPtt();
  return null;
}

beforeEach(() => {
  backend.answer({
    get_input_volume: () => ({ volume: 80, volume_db: null }),
    get_inputs: () => ['Mic/Aux', 'Desktop Audio'],
    set_input_volume: () => null,
    set_input_mute: () => null,
    register_ptt_shortcut: () => null,
    unregister_ptt_shortcut: () => null,
    save_app_settings: () => null,
  });
  localStorage.clear();
  useSettingsStore.setState({ settings: { ...defaultSettings } });
  useOBSStore.setState({ connected: false, sources: [] });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the root push-to-talk', () => {
  it('registers while enabled with OBS connected, and answers the events', async () => {
    render(<Root />);
    await settle();
    expect(names()).toEqual(['unregister_ptt_shortcut']);

    await setSettings({ globalPttEnabled: true, globalPttHotkey: 'Mouse4', globalPttMicSource: 'Mic/Aux' });
    act(() => useOBSStore.setState({ connected: true }));
    await settle();
    expect(last(calls())).toEqual(['register_ptt_shortcut', { hotkey: 'Mouse4' }]);

    backend.invoke.mockClear();
    backend.send('ptt-pressed');
    await vi.waitFor(() => expect(calls()).toContainEqual(['set_input_mute', { inputName: 'Mic/Aux', muted: false }]));
    backend.send('ptt-released');
    await vi.waitFor(() => expect(last(calls())).toEqual(['set_input_mute', { inputName: 'Mic/Aux', muted: true }]));

    // Losing OBS unregisters and stops answering.
    act(() => useOBSStore.setState({ connected: false }));
    await settle();
    expect(last(names())).toBe('unregister_ptt_shortcut');
    expect(backend.listening('ptt-pressed')).toBe(0);
  });

  it('keeps the middle, back and forward buttons from the web view, and no other', () => {
    render(<Root />);
    const cancelled = (type: string, button: number) => !fireEvent(window, new MouseEvent(type, { button, cancelable: true }));
    expect([1, 3, 4].map((b) => cancelled('mousedown', b))).toEqual([true, true, true]);
    expect([1, 3, 4].map((b) => cancelled('mouseup', b))).toEqual([true, true, true]);
    expect([0, 2].map((b) => cancelled('mousedown', b))).toEqual([false, false]);
    expect([1, 3, 4].map((b) => cancelled('auxclick', b))).toEqual([false, true, true]);
  });
});

describe('the push-to-talk card', () => {
  const box = () => screen.getByRole('button', { name: 'PTT Hotkey' });
  const hotkey = () => useSettingsStore.getState().settings.globalPttHotkey;
  const down = (key: string, code: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) =>
    fireEvent.keyDown(box(), { key, code, ...mods });

  it('shows its controls only while switched on, with the OBS inputs to choose from', async () => {
    useOBSStore.setState({ connected: true });
    render(<PushToTalkCard />);
    expect(screen.queryByRole('button', { name: 'PTT Hotkey' })).toBeNull();
    fireEvent.click(screen.getByRole('switch', { name: 'Enable Global PTT' }));
    await settle();
    expect(box().textContent).toBe('Control+Shift+Space');
    expect(screen.getByText('Duck Volume: 20%')).toBeTruthy();
    expect(screen.getByText('Beep Volume: 30%')).toBeTruthy();
    const mic = screen.getByRole('combobox', { name: 'Mic Source (OBS)' }) as HTMLSelectElement;
    expect([...mic.options].map((o) => o.text)).toEqual(['Select source...', 'Mic/Aux', 'Desktop Audio']);
    fireEvent.change(mic, { target: { value: 'Mic/Aux' } });
    expect(useSettingsStore.getState().settings.globalPttMicSource).toBe('Mic/Aux');
  });

  it.each([
    [
      'Control+Shift+K',
      [
        ['Control', 'ControlLeft'],
        ['Shift', 'ShiftLeft'],
        ['K', 'KeyK'],
      ],
    ],
    [
      'Control+Shift+Space',
      [
        ['Control', 'ControlLeft'],
        ['Shift', 'ShiftLeft'],
        [' ', 'Space'],
      ],
    ],
    [
      'Option+K',
      [
        ['Alt', 'AltLeft'],
        ['˚', 'KeyK'],
      ],
    ],
    [
      'Control+F5',
      [
        ['Control', 'ControlLeft'],
        ['F5', 'F5'],
      ],
    ],
  ])('captures %s from the physical keys', async (expected, keys) => {
    await setSettings({ globalPttEnabled: true });
    render(<PushToTalkCard />);
    fireEvent.focus(box());
    expect(box().textContent).toBe('Press key or mouse button...');
    const mods = { ctrlKey: false, shiftKey: false, altKey: false };
    for (const [key, code] of keys) {
      if (key === 'Control') mods.ctrlKey = true;
      if (key === 'Shift') mods.shiftKey = true;
      if (key === 'Alt') mods.altKey = true;
      down(key, code, mods);
    }
    expect(box().textContent).toBe(expected);
    fireEvent.keyUp(box(), { key: last(keys)[0], code: last(keys)[1] });
    expect(hotkey()).toBe(expected);
    expect(box().textContent).toBe(expected);
  });

  it('stores nothing for Command alone, and a middle click anywhere while capturing', async () => {
    await setSettings({ globalPttEnabled: true, globalPttHotkey: 'F9' });
    render(<PushToTalkCard />);
    fireEvent.focus(box());
    down('Meta', 'MetaLeft', { metaKey: true });
    expect(box().textContent).toBe('Command');
    fireEvent.keyUp(box(), { key: 'Meta', code: 'MetaLeft' });
    expect(hotkey()).toBe('F9');
    expect(box().textContent).toBe('F9');

    fireEvent.focus(box());
    fireEvent.mouseDown(document.body, { button: 1 });
    expect(hotkey()).toBe('Mouse3');
    expect(box().textContent).toBe('Mouse3');
    // Not capturing any more: a back click leaves it.
    fireEvent.mouseDown(document.body, { button: 3 });
    expect(hotkey()).toBe('Mouse3');
  });
});
