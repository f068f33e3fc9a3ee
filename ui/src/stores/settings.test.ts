import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));

import { invoke } from '../bridge';
import { useMessageStore } from './messageStore';
import { createSettingsStore, defaultSettings, SETTINGS_STORAGE_KEY, type AppSettings } from './settings';

// Answers by any name, as the dispatcher does, so it is typed as a call by text.
const invokeMock = vi.mocked(invoke as unknown as (name: string, args?: Record<string, unknown>) => Promise<unknown>);

/** Answers the back end's commands: a handler per name, anything else unregistered. */
function backend(handlers: Record<string, (args: Record<string, unknown>) => unknown>) {
  invokeMock.mockImplementation((name: string, args: Record<string, unknown> = {}) => {
    const handler = handlers[name];
    if (!handler) return Promise.reject(`Command ${name} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (err) {
      return Promise.reject(err);
    }
  });
}

const appDefaults: AppSettings = (({ pttBeepVolume: _b, autoStartReplayBuffer: _r, ...rest }) => rest)(defaultSettings);
const flush = () => new Promise((r) => setTimeout(r, 0));
const stored = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null');

let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  useMessageStore.setState({ messages: [] });
  invokeMock.mockReset();
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('settings store: loading', () => {
  it('takes the back end over local storage and writes the result back', async () => {
    localStorage.setItem(
      SETTINGS_STORAGE_KEY,
      JSON.stringify({ darkMode: false, globalPttHotkey: 'F9', pttBeepVolume: 55, autoStartReplayBuffer: false }),
    );
    backend({ get_app_settings: () => ({ ...appDefaults, globalPttHotkey: 'Mouse4', globalPttDuckVolume: 40 }) });
    const store = createSettingsStore();
    expect(store.getState().loaded).toBe(false);

    await store.getState().loadSettings();

    const { settings, loaded } = store.getState();
    expect(loaded).toBe(true);
    // The back end's keys win, the page's own keys come from local storage.
    expect(settings).toEqual({
      ...defaultSettings,
      globalPttHotkey: 'Mouse4',
      globalPttDuckVolume: 40,
      pttBeepVolume: 55,
      autoStartReplayBuffer: false,
    });
    expect(stored()).toEqual(settings);
    expect(invokeMock).toHaveBeenCalledWith('get_app_settings');
  });

  it('runs on local storage when the back end fails, and on the defaults without it', async () => {
    backend({});
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ darkMode: false, customResolutionWidth: 2560 }));
    const store = createSettingsStore();
    await store.getState().loadSettings();
    expect(log).toHaveBeenCalledWith('Using localStorage settings (backend not available)');
    expect(store.getState()).toMatchObject({
      loaded: true,
      settings: { ...defaultSettings, darkMode: false, customResolutionWidth: 2560 },
    });
    // Local storage is left as it was.
    expect(stored()).toEqual({ darkMode: false, customResolutionWidth: 2560 });

    localStorage.clear();
    const bare = createSettingsStore();
    await bare.getState().loadSettings();
    expect(bare.getState().settings).toEqual(defaultSettings);
    expect(bare.getState().loaded).toBe(true);
  });

  it('logs a damaged local copy and still loads the back end', async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{not json');
    backend({ get_app_settings: () => ({ ...appDefaults, darkMode: false }) });
    const store = createSettingsStore();
    await store.getState().loadSettings();
    expect(error).toHaveBeenCalledWith('Failed to load settings:', expect.any(SyntaxError));
    expect(store.getState().settings).toEqual({ ...defaultSettings, darkMode: false });
    expect(store.getState().loaded).toBe(true);
    expect(stored()).toEqual({ ...defaultSettings, darkMode: false });
  });
});

describe('settings store: changes', () => {
  it('saves all fifteen keys locally and to the back end on every change', async () => {
    const saved: unknown[] = [];
    backend({
      save_app_settings: ({ settings }) => {
        saved.push(settings);
        return null;
      },
    });
    const store = createSettingsStore();
    store.getState().setSetting('darkMode', false);
    store.getState().setSetting('pttBeepVolume', 70);
    await flush();
    const expected = { ...defaultSettings, darkMode: false, pttBeepVolume: 70 };
    expect(saved).toEqual([{ ...defaultSettings, darkMode: false }, expected]);
    expect(Object.keys(saved[1] as object)).toHaveLength(15);
    expect(stored()).toEqual(expected);
    expect(invokeMock.mock.calls.map(([name]) => name)).toEqual(['save_app_settings', 'save_app_settings']);
  });

  it('shows a refused save and takes back only what that save changed, so the screen shows the file', async () => {
    const refusal = 'invalid args `settings` for command `save_app_settings`: invalid value: integer `-5`, expected u32';
    let file: AppSettings = { ...appDefaults, customResolutionWidth: 2560 };
    backend({
      get_app_settings: () => file,
      save_app_settings: ({ settings }) => {
        if ((settings as AppSettings).customResolutionWidth < 0) throw refusal;
        file = settings as AppSettings;
        return null;
      },
    });
    const store = createSettingsStore();
    await store.getState().loadSettings();
    store.getState().setSetting('darkMode', false);
    await flush();
    store.getState().setSetting('customResolutionWidth', -5);
    await flush();

    expect(error).toHaveBeenCalledWith('Failed to save settings to backend:', refusal);
    expect(useMessageStore.getState().messages.map((m) => m.text)).toEqual([`Settings not saved: ${refusal}`]);
    expect(store.getState().settings).toMatchObject({ customResolutionWidth: 2560, darkMode: false });
    expect(stored()).toMatchObject({ customResolutionWidth: 2560, darkMode: false });
    expect(file).toMatchObject({ customResolutionWidth: 2560, darkMode: false });
  });

  it('keeps the local copy of a refused save while the file was never read', async () => {
    backend({
      save_app_settings: () => {
        throw 'invalid args `settings` for command `save_app_settings`: invalid value: integer `300`, expected u8';
      },
    });
    const store = createSettingsStore();
    store.getState().setSetting('globalPttDuckVolume', 300);
    await flush();
    expect(error).toHaveBeenCalledWith('Failed to save settings to backend:', expect.stringContaining('expected u8'));
    expect(stored().globalPttDuckVolume).toBe(300);
  });

  it('switches start at login through its own command', async () => {
    backend({ save_app_settings: () => null, set_launch_at_login: () => null });
    const store = createSettingsStore();
    store.getState().setSetting('launchAtLogin', true);
    await flush();
    expect(invokeMock).toHaveBeenCalledWith('set_launch_at_login', { enabled: true });
  });

  it('registers or unregisters push-to-talk and reports when those commands fail', async () => {
    backend({ save_app_settings: () => null });
    const store = createSettingsStore();
    store.getState().setSetting('globalPttHotkey', 'F9'); // push-to-talk still off
    store.getState().setSetting('globalPttEnabled', true);
    store.getState().setSetting('globalPttHotkey', 'Mouse4');
    store.getState().setSetting('globalPttEnabled', false);
    store.getState().setSetting('globalPttDuckVolume', 10); // no shortcut call
    await flush();
    const shortcutCalls = invokeMock.mock.calls.filter(([name]) => name !== 'save_app_settings');
    expect(shortcutCalls).toEqual([
      ['unregister_ptt_shortcut'],
      ['register_ptt_shortcut', { hotkey: 'F9' }],
      ['register_ptt_shortcut', { hotkey: 'Mouse4' }],
      ['unregister_ptt_shortcut'],
    ]);
    // Until the speech commands exist these fail as unregistered commands: logged, nothing else.
    expect(error).toHaveBeenCalledWith('Failed to update push-to-talk shortcut:', 'Command register_ptt_shortcut not found');
    expect(store.getState().settings).toMatchObject({ globalPttEnabled: false, globalPttHotkey: 'Mouse4' });
  });
});
