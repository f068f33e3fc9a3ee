import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ModelInfo } from '../../api/speech';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: WhisperCard } = await import('./WhisperCard');
const { formatBytes, retryIdOf } = await import('./modelManager');

const CATALOGUE: [string, string][] = [
  ['tiny', 'Tiny'],
  ['base.en', 'Base EN'],
  ['distil-medium.en', 'Distil Medium EN'],
];
let downloaded: string[];
const models = (): ModelInfo[] =>
  CATALOGUE.map(([id, name]) => ({
    id,
    name,
    size_label: '~75 MB',
    cache_dir: `openai/whisper-${id}`,
    downloaded: downloaded.includes(id),
    recommended_for: id === 'distil-medium.en' ? 'both' : null,
  }));
const folder = {
  path: '/models',
  is_custom: false,
  free_bytes: 12_300_000_000,
  total_bytes: 50_000_000_000,
  downloaded_count: 0,
};

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const row = (id: string) => within(document.querySelector(`[data-model="${id}"]`) as HTMLElement);

async function showDialog() {
  render(<WhisperCard />);
  await settle();
  fireEvent.click(screen.getByText('Manage'));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  downloaded = ['tiny'];
  backend.answer({
    get_downloaded_models: () => models(),
    get_download_status: () => null,
    get_model_cache_base_path: () => '/models',
    get_whisper_model_dir: () => folder,
    download_model: () => null,
    get_download_progress: () => null,
    delete_model: () => '/models/openai/whisper-tiny',
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('shows sizes in decimal units and takes the retry id from the error payload', () => {
  const sizes: [number, string][] = [
    [999_999, '1000 KB'],
    [1_000_000, '1 MB'],
    [140_000_000, '140 MB'],
    [1_500_000_000, '1.5 GB'],
  ];
  for (const [bytes, text] of sizes) expect(formatBytes(bytes)).toBe(text);
  const payloads: [string, string | null][] = [
    ['tiny: connection reset', 'tiny'],
    ['  base.en  ', 'base.en'],
    [': no id', null],
    ['', null],
  ];
  for (const [payload, id] of payloads) expect(retryIdOf(payload)).toBe(id);
});

it('follows a download started before the screen opened, with its progress every second, until it completes', async () => {
  backend.handlers.get_download_status = () => 'base.en';
  render(<WhisperCard />);
  await settle();
  expect(screen.getByTestId('whisper-badge').textContent).toBe('1 of 3 downloaded');
  expect(screen.getByTestId('card-download').textContent).toContain('Downloading Base EN…');

  backend.handlers.get_download_progress = () => ({
    model_id: 'base.en',
    progress_bytes: 70_000_000,
    total_bytes: 140_000_000,
    percent: 50,
    source_url: 'https://hub.example/base',
  });
  fireEvent.click(screen.getByText('Manage'));
  await act(() => vi.advanceTimersByTimeAsync(1_000));
  const progress = row('base.en');
  expect(progress.getByText('Downloading from hub.example/base')).toBeTruthy();
  expect(progress.getByText('70 MB / 140 MB')).toBeTruthy();
  expect(progress.getByText('50.0%')).toBeTruthy();
  expect((row('distil-medium.en').getByText('Install') as HTMLButtonElement).disabled).toBe(true);

  downloaded = ['tiny', 'base.en'];
  backend.send('model-download-complete', 'base.en');
  await settle();
  expect(screen.queryByTestId('card-download')).toBeNull();
  expect(screen.getByText('Installed (2)')).toBeTruthy();
  const polls = callsOf('get_download_progress').length;
  await act(() => vi.advanceTimersByTimeAsync(3_000));
  expect(callsOf('get_download_progress')).toHaveLength(polls);
});

it('installs, and after a failed download retries the model the error names', async () => {
  await showDialog();
  fireEvent.click(row('base.en').getByText('Install'));
  await settle();
  expect(callsOf('download_model')).toEqual([{ modelSize: 'base.en' }]);
  expect(row('base.en').getByText('Starting download...')).toBeTruthy();

  backend.send('model-download-error', 'base.en');
  await settle();
  expect(screen.getByTestId('download-error').textContent).toContain('Download failed: base.en');
  fireEvent.click(screen.getByText('Retry'));
  await settle();
  expect(callsOf('download_model')).toEqual([{ modelSize: 'base.en' }, { modelSize: 'base.en' }]);
  expect(screen.queryByTestId('download-error')).toBeNull();

  backend.handlers.download_model = () => {
    throw 'A download is already running';
  };
  backend.send('model-download-error', 'base.en: cut short');
  await settle();
  fireEvent.click(screen.getByText('Retry'));
  await settle();
  expect(screen.getByTestId('download-error').textContent).toContain('Failed to start download: A download is already running');
  expect(screen.queryByText('Retry')).toBeNull();
});

it('uninstalls with a notice that goes after 6 s, and shows the folder with its free space', async () => {
  await showDialog();
  expect(screen.getByTestId('model-folder').textContent).toContain('/models');
  expect(screen.getByTestId('model-folder').textContent).toContain('12.3 GB free');

  downloaded = [];
  fireEvent.click(row('tiny').getByTitle('Uninstall model'));
  await settle();
  expect(screen.getByTestId('deleted-notice').textContent).toContain('Tiny has been removed');
  expect(screen.getByTestId('deleted-notice').textContent).toContain('Deleted: /models/openai/whisper-tiny');
  expect(screen.queryByText(/^Installed \(/)).toBeNull();
  await act(() => vi.advanceTimersByTimeAsync(6_000));
  expect(screen.queryByTestId('deleted-notice')).toBeNull();
});

it('offers a move only when the previous folder holds models, and follows the move', async () => {
  let change = { previous_dir: '/models', models_in_previous: 0 };
  backend.handlers['plugin:dialog|open'] = () => '/models';
  backend.handlers.set_whisper_model_dir = () => change;
  backend.handlers.move_whisper_models = () => null;
  await showDialog();

  fireEvent.click(screen.getByText('Change…'));
  await settle();
  expect(callsOf('plugin:dialog|open')).toEqual([{ directory: true, title: 'Choose where to store Whisper models' }]);
  expect(screen.queryByTestId('move-offer')).toBeNull();

  change = { previous_dir: '/models', models_in_previous: 1 };
  backend.handlers['plugin:dialog|open'] = () => '/big';
  fireEvent.click(screen.getByText('Change…'));
  await settle();
  expect(screen.getByTestId('move-offer').textContent).toContain('1 model in your previous folder. Move it to the new location?');
  fireEvent.click(screen.getByText('Move'));
  await settle();
  expect(callsOf('move_whisper_models')).toEqual([{ from: '/models', to: '/big' }]);
  expect(screen.getByTestId('move-progress').textContent).toBe('Moving models… 0/1');

  backend.send('model-move-error', 'openai/whisper-tiny: disk full');
  await settle();
  expect(screen.getByText('Move failed: openai/whisper-tiny: disk full')).toBeTruthy();
  expect(screen.queryByTestId('move-progress')).toBeNull();

  // A cancelled choice changes nothing.
  backend.handlers['plugin:dialog|open'] = () => null;
  fireEvent.click(screen.getByText('Change…'));
  await settle();
  expect(callsOf('set_whisper_model_dir')).toHaveLength(2);
});
