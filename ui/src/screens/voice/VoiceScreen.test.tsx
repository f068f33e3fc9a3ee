import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ModelInfo, WhisperSettings, WhisperStatus } from '../../api/speech';
import { useOBSStore } from '../../stores/obsStore';
import { DEFAULT_WHISPER_SETTINGS, NO_MODEL_STATUS } from './rules';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: VoiceScreen } = await import('./VoiceScreen');

const IDS = ['tiny', 'base.en', 'small', 'distil-medium.en'];
let downloaded: string[];
let status: WhisperStatus;
let settings: WhisperSettings;
const models = (): ModelInfo[] =>
  IDS.map((id) => ({
    id,
    name: id.toUpperCase(),
    size_label: '~1 MB',
    cache_dir: id,
    downloaded: downloaded.includes(id),
    recommended_for: null,
  }));

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

async function show() {
  render(<VoiceScreen />);
  await settle();
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  downloaded = [];
  status = NO_MODEL_STATUS;
  settings = { ...DEFAULT_WHISPER_SETTINGS, model_size: 'small' };
  useOBSStore.setState({ connected: false });
  backend.answer({
    get_overlay_server_url: () => 'http://localhost:9876/overlay',
    get_whisper_settings: () => settings,
    save_whisper_settings: (args) => {
      settings = (args as { settings: WhisperSettings }).settings;
      return null;
    },
    get_whisper_status: () => status,
    get_downloaded_models: () => models(),
    get_compute_backend: () => 'CPU',
    get_download_status: () => null,
    get_default_mic_name: () => 'Blue Yeti',
    get_whisper_voice_commands: () => [],
    save_whisper_voice_commands: () => null,
    download_model: () => null,
    get_download_progress: () => null,
    load_whisper_model: (args) => {
      status = { ...NO_MODEL_STATUS, model_loaded: true, model_size: (args as { modelSize: string }).modelSize };
      return null;
    },
    register_dictation_hotkey: () => null,
    unregister_dictation_hotkey: () => null,
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('loads the downloaded model it prefers once per visit, also when that load fails', async () => {
  downloaded = ['tiny', 'base.en'];
  backend.handlers.load_whisper_model = () => {
    throw 'Failed to load model: bad file';
  };
  await show();
  expect(callsOf('load_whisper_model')).toEqual([{ modelSize: 'base.en' }]);
  expect(settings).toMatchObject({ model_size: 'base.en', auto_load_model: true });
  await act(() => vi.advanceTimersByTimeAsync(10_000));
  expect(callsOf('load_whisper_model')).toHaveLength(1);
  cleanup();

  backend.handlers.get_compute_backend = () => 'Metal';
  settings = { ...settings, model_size: 'small' };
  downloaded = ['base.en', 'small'];
  backend.handlers.load_whisper_model = () => null;
  await show();
  expect(callsOf('load_whisper_model')[1]).toEqual({ modelSize: 'small' });
});

it('waits for the settings before a load, so that their late answer does not undo the chosen model', async () => {
  downloaded = ['tiny'];
  let answer: (s: WhisperSettings) => void = () => {};
  backend.handlers.get_whisper_settings = () => new Promise<WhisperSettings>((resolve) => (answer = resolve));
  await show();
  expect(callsOf('load_whisper_model')).toEqual([]);
  answer(settings);
  await settle();
  await settle();
  expect(callsOf('load_whisper_model')).toEqual([{ modelSize: 'tiny' }]);
  expect(settings).toMatchObject({ model_size: 'tiny', auto_load_model: true });
});

it('loads the model of its own download when it completes, but only refreshes after one from Settings', async () => {
  await show();
  expect(screen.getByText('Base EN (~140 MB)')).toBeTruthy();
  expect(screen.getByText(/fast on CPU/)).toBeTruthy();
  fireEvent.click(screen.getByTestId('download-recommended'));
  await settle();
  expect(callsOf('download_model')).toEqual([{ modelSize: 'base.en' }]);
  expect(screen.getByTestId('voice-download').textContent).toContain('Downloading base.en…Starting…');

  downloaded = ['base.en'];
  backend.send('model-download-complete', 'base.en');
  await settle();
  await settle();
  expect(callsOf('load_whisper_model')).toEqual([{ modelSize: 'base.en' }]);
  expect(callsOf('register_dictation_hotkey')).toContainEqual({ hotkey: 'Backquote' });
  expect(screen.getByTestId('hotkey-status').textContent).toBe('✓ Active');
  cleanup();

  // A download the Settings screen started while a model is loaded: its end only refreshes.
  downloaded = ['base.en'];
  backend.handlers.get_download_status = () => 'tiny';
  await show();
  const statusReads = callsOf('get_whisper_status').length;
  downloaded = ['base.en', 'tiny'];
  backend.send('model-download-complete', 'tiny');
  await settle();
  expect(callsOf('get_whisper_status')).toHaveLength(statusReads + 1);
  expect(callsOf('load_whisper_model')).toHaveLength(1);
});

it('captures a hotkey on key-up, keeps the old one on Escape, and shows a blank result as no speech', async () => {
  status = { ...NO_MODEL_STATUS, model_loaded: true, model_size: 'small' };
  settings.auto_load_model = true;
  await show();
  expect(callsOf('register_dictation_hotkey')).toEqual([{ hotkey: 'Backquote' }]);
  expect(screen.getByTestId('dictation-hotkey').textContent).toBe('`');
  expect(screen.getByText(/Microphone: Blue Yeti/).textContent).toContain('CPU (slow — GPU off)');

  fireEvent.click(screen.getByTestId('change-hotkey'));
  expect(screen.getByTestId('dictation-hotkey').textContent).toBe('Press any key… (Esc to cancel)');
  fireEvent.keyUp(window, { key: 'Escape', code: 'Escape' });
  await settle();
  expect(screen.getByTestId('dictation-hotkey').textContent).toBe('`');
  expect(callsOf('register_dictation_hotkey')).toHaveLength(1);
  expect(callsOf('save_whisper_settings')).toEqual([]);

  fireEvent.click(screen.getByTestId('change-hotkey'));
  fireEvent.keyUp(window, { key: 'Meta', code: 'MetaLeft', metaKey: true, shiftKey: true });
  fireEvent.keyUp(window, { key: 'd', code: 'KeyD', metaKey: true, shiftKey: true });
  await settle();
  expect(callsOf('unregister_dictation_hotkey')).toEqual([{ hotkey: 'Backquote' }]);
  expect(settings.dictation_hotkey).toBe('Shift+Super+D');
  expect(callsOf('register_dictation_hotkey')[1]).toEqual({ hotkey: 'Shift+Super+D' });
  expect(screen.getByTestId('dictation-hotkey').textContent).toBe('Shift+Win+D');

  backend.send('dictation-started');
  await settle();
  expect(screen.getByTestId('dictation-test').textContent).toContain('Recording...');
  backend.send('dictation-result', '   ');
  await settle();
  expect(screen.getByTestId('last-transcription').textContent).toContain(
    '"(no speech detected — try holding the key while you talk)"',
  );
});

it('adds a voice command with a scene from OBS, and saves the empty list when the last one goes', async () => {
  backend.handlers.get_scenes = () => [
    { name: 'Gaming', is_active: true },
    { name: 'BRB', is_active: false },
  ];
  useOBSStore.setState({ connected: true });
  await show();
  fireEvent.click(screen.getByTestId('add-voice-command'));
  const confirm = screen.getByTestId('confirm-voice-command') as HTMLButtonElement;
  expect((document.querySelector('select[name="actionValue"]') as HTMLSelectElement).value).toBe('Gaming');
  expect(confirm.disabled).toBe(true);
  fireEvent.change(screen.getByPlaceholderText('e.g., switch to main'), { target: { value: 'be right back' } });
  fireEvent.change(document.querySelector('select[name="actionValue"]') as HTMLSelectElement, { target: { value: 'BRB' } });
  fireEvent.click(confirm);
  await settle();
  const [{ commands }] = callsOf('save_whisper_voice_commands') as [{ commands: unknown[] }];
  expect(commands).toEqual([
    { id: String(Date.now()), trigger: 'be right back', actionType: 'switch_scene', actionValue: 'BRB', enabled: true },
  ]);
  expect(screen.getByText('→ Switch to BRB scene')).toBeTruthy();

  fireEvent.click(screen.getByLabelText('Delete'));
  await settle();
  expect(callsOf('save_whisper_voice_commands')[1]).toEqual({ commands: [] });
  expect(screen.getByText('No voice commands yet.', { exact: false })).toBeTruthy();
});
