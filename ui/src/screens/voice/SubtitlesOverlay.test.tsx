import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: SubtitlesOverlay } = await import('./SubtitlesOverlay');

const caption = () => screen.queryByTestId('caption');
const send = (name: string, payload?: unknown) => act(() => backend.send(name, payload));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function show(search = '') {
  window.history.replaceState(null, '', `/subtitles${search}`);
  render(<SubtitlesOverlay />);
  await wait(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  backend.answer({});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it('replaces a caption at once and hides it 6 s after the last one; an empty result changes nothing', async () => {
  await show('?style=pink');
  await send('subtitle-text', 'hello');
  expect(caption()?.textContent).toBe('hello');
  expect(caption()?.style.color).toBe('rgb(255, 105, 180)');
  await wait(4_000);
  await send('dictation-result', 'and again');
  await send('dictation-result', '');
  expect(caption()?.textContent).toBe('and again');
  await wait(5_999);
  expect(caption()).not.toBeNull();
  await wait(1);
  expect(caption()).toBeNull();
});

it('clears at once when the subtitles stop, and stays clear when the old timer fires', async () => {
  await show();
  await send('subtitle-text', 'going');
  await wait(2_000);
  await send('subtitle-stopped');
  expect(caption()).toBeNull();
  await wait(6_000);
  expect(caption()).toBeNull();
  cleanup();
  await wait(0);
  expect(backend.listening('subtitle-text')).toBe(0);
});

it('shows an unknown style as the default look', async () => {
  await show('?style=sparkles');
  await send('subtitle-text', 'a');
  const unknown = caption()?.getAttribute('style');
  cleanup();
  await show('?style=default');
  await send('subtitle-text', 'a');
  expect(caption()?.getAttribute('style')).toBe(unknown);
  expect(caption()?.style.background).toBe('rgba(0, 0, 0, 0.75)');
});
