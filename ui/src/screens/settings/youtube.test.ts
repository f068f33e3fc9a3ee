import { describe, expect, it } from 'vitest';
import type { YouTubeSettings } from '../../api/chat';
import { commandReads, restoreSettingsScreen, type RestoreSink } from './restore';
import { canDetect, canSaveAndConnect, youtubeConfigureLabel, youtubeLine, youtubeLive, type YouTubePanel } from './youtube';

const form = (change: Partial<YouTubeSettings> = {}): YouTubeSettings => ({
  api_key: '',
  video_id: '',
  channel_id: '',
  enabled: false,
  ...change,
});
const panel = (change: Partial<YouTubePanel>) => ({ form: form(), connecting: false, error: '', ...change });
type Chat = { connected: boolean; error: string | null };
const chat = (change: Partial<Chat> = {}): Chat => ({ connected: false, error: null, ...change });

describe('the YouTube Live row', () => {
  const full = form({ api_key: 'k', video_id: 'dQw4w9WgXcQ' });
  it.each<[string, Partial<YouTubePanel>, Chat, string, string, boolean]>([
    ['connecting', { connecting: true, error: 'old', form: full }, chat({ connected: true }), 'Connecting...', 'Change', true],
    ['connected with a video', { form: full }, chat({ connected: true }), 'Connected (dQw4w9Wg...)', 'Change', true],
    ['connected without a video', { form: form({ api_key: 'k' }) }, chat({ connected: true }), 'Connected', 'Change', true],
    // YouTube says the chat is over: the row says why rather than that all is well.
    [
      'connected to a chat that ended',
      { form: full },
      chat({ connected: true, error: 'The live chat has ended' }),
      'The live chat has ended',
      'Change',
      false,
    ],
    [
      'after an error',
      { error: 'Handle not found', form: form({ api_key: 'k', video_id: 'v' }) },
      chat(),
      'Handle not found',
      'Connect',
      false,
    ],
    ['with a key only', { form: form({ api_key: 'k' }) }, chat(), 'Ready to connect', 'Setup', false],
    ['with a video only', { form: form({ video_id: 'v' }) }, chat(), 'Not configured', 'Setup', false],
    ['with nothing', {}, chat(), 'Not configured', 'Setup', false],
  ])('%s reads "%s" and offers "%s"', (_what, change, status, line, label, live) => {
    expect(youtubeLine(panel(change), status)).toBe(line);
    expect(youtubeConfigureLabel(panel(change), status.connected)).toBe(label);
    expect(youtubeLive(status)).toBe(live);
  });

  it.each([
    [form(), false, false],
    [form({ api_key: 'k' }), false, false],
    [form({ video_id: 'v', channel_id: 'UC1' }), false, false],
    [form({ api_key: 'k', video_id: 'v' }), true, false],
    [form({ api_key: 'k', channel_id: 'UC1' }), false, true],
  ])('%o: Save & Connect %s, Detect %s', (f, connect, detect) => {
    expect(canSaveAndConnect(f)).toBe(connect);
    expect(canDetect(f)).toBe(detect);
  });
});

describe('the YouTube step of the restore', () => {
  const quiet = { log: () => {}, warn: () => {}, error: () => {} };
  async function restore(saved: unknown, status: unknown, connect: () => unknown = () => true) {
    const calls: string[] = [];
    const youtube: unknown[] = [];
    const invoke = async (name: string) => {
      calls.push(name);
      if (name === 'get_youtube_settings') return saved;
      if (name === 'get_youtube_chat_status') return status;
      if (name === 'connect_youtube_chat') return connect();
      throw `Command ${name} not found`;
    };
    const sink = new Proxy(
      {},
      {
        get: (_t, name) => (name === 'youtube' ? (f: unknown) => youtube.push(f) : () => {}),
      },
    ) as RestoreSink;
    await restoreSettingsScreen(invoke as never, sink, quiet, commandReads(invoke as never));
    return { calls, youtube };
  }
  const idle = { connected: false, connecting: false };

  it('fills the form, a missing channel as empty, and reconnects a full setup', async () => {
    const saved = { api_key: 'k', video_id: 'v', enabled: true };
    const { calls, youtube } = await restore(saved, idle);
    expect(calls).toContain('connect_youtube_chat');
    // The row's connection is the YouTube store's; the restore only fills the form.
    expect(youtube).toEqual([{ ...saved, channel_id: '' }]);
  });

  it.each([
    ['while connecting', form({ api_key: 'k', video_id: 'v' }), { connected: false, connecting: true }],
    ['while connected', form({ api_key: 'k', video_id: 'v' }), { connected: true, connecting: false }],
    ['without a video', form({ api_key: 'k' }), idle],
  ])('does not connect %s', async (_what, saved, status) => {
    const { calls } = await restore(saved, status);
    expect(calls).not.toContain('connect_youtube_chat');
  });

  it('goes on when the reconnect fails', async () => {
    const { calls, youtube } = await restore(form({ api_key: 'k', video_id: 'v' }), idle, () => Promise.reject('ended'));
    expect(youtube).toEqual([form({ api_key: 'k', video_id: 'v' })]);
    expect(calls.indexOf('get_focus_mode_hotkey')).toBeGreaterThan(calls.indexOf('connect_youtube_chat'));
  });
});
