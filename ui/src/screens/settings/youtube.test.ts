import { describe, expect, it } from 'vitest';
import type { YouTubeSettings } from '../../api/chat';
import { restoreSettingsScreen, type RestoreSink } from './restore';
import { canDetect, canSaveAndConnect, youtubeConfigureLabel, youtubeLine, type YouTubePanel } from './youtube';

const form = (change: Partial<YouTubeSettings> = {}): YouTubeSettings => ({
  api_key: '', video_id: '', channel_id: '', enabled: false, ...change,
});
const panel = (change: Partial<YouTubePanel>) => ({ form: form(), connected: false, connecting: false, error: '', ...change });

describe('the YouTube Live row', () => {
  it.each<[string, Partial<YouTubePanel>, string, string]>([
    ['connecting', { connecting: true, connected: true, error: 'old', form: form({ api_key: 'k', video_id: 'dQw4w9WgXcQ' }) }, 'Connecting...', 'Change'],
    ['connected with a video', { connected: true, form: form({ api_key: 'k', video_id: 'dQw4w9WgXcQ' }) }, 'Connected (dQw4w9Wg...)', 'Change'],
    ['connected without a video', { connected: true, form: form({ api_key: 'k' }) }, 'Connected', 'Change'],
    ['after an error', { error: 'Handle not found', form: form({ api_key: 'k', video_id: 'v' }) }, 'Handle not found', 'Connect'],
    ['with a key only', { form: form({ api_key: 'k' }) }, 'Ready to connect', 'Setup'],
    ['with a video only', { form: form({ video_id: 'v' }) }, 'Not configured', 'Setup'],
    ['with nothing', {}, 'Not configured', 'Setup'],
  ])('%s reads "%s" and offers "%s"', (_what, change, line, label) => {
    expect(youtubeLine(panel(change))).toBe(line);
    expect(youtubeConfigureLabel(panel(change))).toBe(label);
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
    const sink = new Proxy({}, {
      get: (_t, name) => (name === 'youtube' ? (f: unknown, c: boolean) => youtube.push([f, c]) : () => {}),
    }) as RestoreSink;
    await restoreSettingsScreen(invoke as never, sink, quiet);
    return { calls, youtube };
  }
  const idle = { connected: false, connecting: false };

  it('fills the form, a missing channel as empty, and reconnects a full setup', async () => {
    const saved = { api_key: 'k', video_id: 'v', enabled: true };
    const { calls, youtube } = await restore(saved, idle);
    expect(calls).toContain('connect_youtube_chat');
    expect(youtube).toEqual([
      [{ ...saved, channel_id: '' }, false],
      [{ ...saved, channel_id: '' }, true],
    ]);
  });

  it.each([
    ['while connecting', form({ api_key: 'k', video_id: 'v' }), { connected: false, connecting: true }],
    ['while connected', form({ api_key: 'k', video_id: 'v' }), { connected: true, connecting: false }],
    ['without a video', form({ api_key: 'k' }), idle],
  ])('does not connect %s', async (_what, saved, status) => {
    const { calls } = await restore(saved, status);
    expect(calls).not.toContain('connect_youtube_chat');
  });

  it('leaves the row not connected when the reconnect fails', async () => {
    const { youtube } = await restore(form({ api_key: 'k', video_id: 'v' }), idle, () => Promise.reject('ended'));
    expect(youtube).toEqual([[form({ api_key: 'k', video_id: 'v' }), false]]);
  });
});
