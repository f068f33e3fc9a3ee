import { act, cleanup, render } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: SettingsScreen } = await import('./SettingsScreen');
const { usePlatformStore } = await import('../../stores/platformStore');
const { useSettingsStore } = await import('../../stores/settings');

beforeEach(() => {
  usePlatformStore.setState({ platform: null });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const text = (selector: string) => document.querySelector(selector)?.textContent;

it.each([
  ['linux', 'Super+Shift+T', 'Ctrl+Alt+Space', 'Start at login'],
  ['macos', 'Command+Shift+T', 'Control+Option+Space', 'Start when macOS boots'],
] as const)('names keys and start-up in the words of %s, and keeps the stored chords', async (platform, focus, ptt, line) => {
  backend.answer({
    get_platform: () => platform,
    get_focus_mode_hotkey: () => 'Command+Shift+T',
  });
  await usePlatformStore.getState().load();
  act(() => useSettingsStore.getState().setSetting('globalPttEnabled', true));
  act(() => useSettingsStore.getState().setSetting('globalPttHotkey', 'Control+Option+Space'));
  render(
    <MemoryRouter>
      <SettingsScreen />
    </MemoryRouter>,
  );
  await act(async () => {});
  expect(text('[data-row="Focus Mode"] .hotkey-box')).toBe(focus);
  expect(text('[aria-label="PTT Hotkey"]')).toBe(ptt);
  expect(document.body.textContent).toContain(line);
  expect(useSettingsStore.getState().settings.globalPttHotkey).toBe('Control+Option+Space');
  expect(backend.callsOf('set_focus_mode_hotkey')).toEqual([]);
});
