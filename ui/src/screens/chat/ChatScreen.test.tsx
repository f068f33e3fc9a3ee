import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ChatMessage, ChatSettings } from '../../api/chat';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const rules = await vi.hoisted(async () => {
  const { vi } = await import('vitest');
  return { timeOfDay: vi.fn() };
});
vi.mock('./rules', async (actual) => {
  const real = await actual<typeof import('./rules')>();
  rules.timeOfDay.mockImplementation(real.timeOfDay);
  return { ...real, timeOfDay: rules.timeOfDay };
});

const { default: ChatScreen } = await import('./ChatScreen');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

let seq = 0;
function line(username: string, change: Partial<ChatMessage> = {}): ChatMessage {
  seq += 1;
  return {
    id: `id-${seq}`,
    platform: 'twitch',
    username,
    message: `line ${seq}`,
    color: '#1E90FF',
    timestamp: '2026-03-01T18:05:09Z',
    badges: [],
    ...change,
  };
}

const SAVED: ChatSettings = {
  show_timestamps: true,
  show_badges: false,
  font_size: 18,
  max_messages: 100,
  overlay_theme: 'light',
  overlay_opacity: 0.5,
  message_max_width: 400,
};

function answers(change: Record<string, (args: unknown) => unknown> = {}) {
  backend.answer({
    get_chat_settings: () => SAVED,
    set_chat_app_handle: () => null,
    set_youtube_app_handle: () => null,
    get_chat_overlay_url: () => 'http://localhost:9876/chat',
    get_chat_messages: () => [],
    get_twitch_status: () => ({ connected: false, authenticated: false }),
    get_chat_status: () => ({ connected: false, channel: null }),
    connect_twitch_chat: () => ({ connected: true, channel: 'streamer' }),
    get_youtube_settings: () => ({ api_key: '', video_id: '', channel_id: '', enabled: false }),
    get_youtube_chat_status: () => ({ connected: false, connecting: false, video_id: null, error: null }),
    // As the back end does: the change is announced before the answer.
    connect_youtube_chat: () => {
      backend.send('youtube-chat-status-changed', { connected: true, connecting: false, video_id: 'v', error: null });
      return true;
    },
    get_chat_notification_settings: () => ({ enabled: false, duration_secs: 5, max_visible: 3, max_lines: 10 }),
    toggle_chat_notifications: () => null,
    save_chat_notification_settings: () => null,
    save_chat_settings: () => null,
    open_chat_popout: () => null,
    ...change,
  });
}

let unlisten: () => void;
beforeEach(async () => {
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  answers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  unlisten();
  cleanup();
  vi.restoreAllMocks();
});

async function open() {
  const view = render(<ChatScreen />);
  await act(async () => {});
  return view;
}

const names = () => Array.from(document.querySelectorAll('.chat-line-name')).map((n) => n.textContent);
const pill = (source: string) => document.querySelector(`[data-source="${source}"] .chat-pill`)?.textContent;
const stat = (name: string) => document.querySelector(`[data-stat="${name}"] strong`)?.textContent;
const calledNames = () => backend.invoke.mock.calls.map(([n]) => n);
// Lines go into the list at the next animation frame.
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const send = (m: ChatMessage) =>
  act(async () => {
    backend.send('chat-message', m);
    await nextFrame();
  });
const slide = (label: string, value: number) =>
  act(async () => void fireEvent.change(screen.getByLabelText(label), { target: { value: String(value) } }));

it('opens in order, connects what is set up but not running, and shows the stored lines', async () => {
  answers({
    get_chat_messages: () => [line('Ann'), line('ann', { platform: 'youtube', color: '' }), line('Ann')],
    get_twitch_status: () => ({ connected: true, authenticated: true }),
    get_youtube_settings: () => ({ api_key: 'k', video_id: 'v', channel_id: '', enabled: true }),
  });
  await open();
  expect(calledNames()).toEqual([
    'get_chat_settings',
    'set_chat_app_handle',
    'set_youtube_app_handle',
    'get_chat_overlay_url',
    'get_chat_messages',
    'get_twitch_status',
    'get_chat_status',
    'connect_twitch_chat',
    'get_youtube_settings',
    'get_youtube_chat_status',
    'connect_youtube_chat',
    'get_chat_notification_settings',
  ]);
  expect(backend.callsOf('get_chat_messages')).toEqual([{ limit: 100 }]);
  expect(names()).toEqual(['Ann', 'ann', 'Ann']);
  expect([stat('Messages'), stat('Chatters')]).toEqual(['3', '2']);
  expect(document.querySelector('[data-pill="status"]')?.textContent).toBe('Connected');
  expect([pill('Twitch'), pill('YouTube')]).toEqual(['Active', 'Active']);
  expect(document.querySelector('.chat-overlay-url code')?.textContent).toBe('http://localhost:9876/chat');
  // A line without a colour is drawn in Twitch's purple; the bar follows the platform.
  const youtubeLine = document.querySelectorAll('.chat-line')[1];
  expect((youtubeLine.querySelector('.chat-line-name') as HTMLElement).style.color).toBe('rgb(145, 70, 255)');
  expect((youtubeLine.querySelector('.chat-line-bar') as HTMLElement).style.background).toBe('rgb(255, 0, 0)');
  expect((youtubeLine.querySelector('.chat-line-name') as HTMLElement).style.fontSize).toBe('18px');
});

it.each([
  ['signed out', { get_twitch_status: () => ({ connected: false, authenticated: false }) }, ['get_twitch_status']],
  ['its status failing', { get_twitch_status: () => Promise.reject('no session') }, ['get_twitch_status']],
  [
    'chat already up',
    {
      get_twitch_status: () => ({ connected: true, authenticated: true }),
      get_chat_status: () => ({ connected: true, channel: 'streamer' }),
    },
    ['get_twitch_status', 'get_chat_status'],
  ],
])('starts no Twitch chat with the session %s, and goes on', async (_what, change, twitchCalls) => {
  answers(change);
  await open();
  const twitchStep = ['get_twitch_status', 'get_chat_status', 'connect_twitch_chat'];
  expect(calledNames().filter((n) => twitchStep.includes(n))).toEqual(twitchCalls);
  expect(calledNames()).toContain('get_chat_notification_settings');
  expect(pill('Twitch')).toBe('Disconnected');
  expect(screen.getByText('No messages yet')).toBeTruthy();
  expect(document.querySelector('[data-pill="status"]')?.textContent).toBe('Waiting...');
});

it.each([
  ['a key without a video', { api_key: 'k', video_id: '' }, {}, 'Ready'],
  ['no key', { api_key: '', video_id: 'v' }, {}, 'Not setup'],
  ['a connect already under way', { api_key: 'k', video_id: 'v' }, { connecting: true }, 'Connecting...'],
])('connects no YouTube chat with %s', async (_what, saved, status, shown) => {
  answers({
    get_youtube_settings: () => ({ channel_id: '', enabled: false, ...saved }),
    get_youtube_chat_status: () => ({ connected: false, connecting: false, video_id: null, error: null, ...status }),
  });
  await open();
  expect(calledNames()).not.toContain('connect_youtube_chat');
  expect(pill('YouTube')).toBe(shown);
});

it('shows a chat that YouTube says is over as such, and follows the status as it changes', async () => {
  answers({
    get_youtube_settings: () => ({ api_key: 'k', video_id: 'v', channel_id: '', enabled: true }),
    get_youtube_chat_status: () => ({ connected: true, connecting: false, video_id: 'v', error: 'The live chat has ended' }),
  });
  await open();
  expect(calledNames()).not.toContain('connect_youtube_chat');
  const youtube = () => document.querySelector('[data-source="YouTube"] small')?.textContent;
  expect([pill('YouTube'), youtube()]).toEqual(['No chat', 'The live chat has ended']);

  await act(() =>
    backend.send('youtube-chat-status-changed', { connected: true, connecting: false, video_id: 'v', error: null }),
  );
  expect([pill('YouTube'), youtube()]).toEqual(['Active', 'Via Settings connection']);
  await act(() =>
    backend.send('youtube-chat-status-changed', { connected: false, connecting: false, video_id: 'v', error: null }),
  );
  expect(pill('YouTube')).toBe('Ready');
  expect(backend.callsOf('get_youtube_chat_status')).toHaveLength(1);
});

it('shows "Ready" after a failed YouTube connect and still reads the bubble settings', async () => {
  answers({
    get_youtube_settings: () => ({ api_key: 'k', video_id: 'v', channel_id: '', enabled: true }),
    connect_youtube_chat: () => Promise.reject('Failed to get live chat ID: gone'),
  });
  await open();
  expect(pill('YouTube')).toBe('Ready');
  expect(console.error).toHaveBeenCalledWith('🔴 [YouTube] Auto-connect failed:', 'Failed to get live chat ID: gone');
  expect(calledNames()).toContain('get_chat_notification_settings');
});

it('ends the opening at an unguarded failure, and lines still arrive', async () => {
  answers({ get_chat_overlay_url: () => Promise.reject('no server') });
  await open();
  expect(calledNames()).not.toContain('get_chat_messages');
  expect(console.error).toHaveBeenCalledWith('Failed to initialize chat:', 'no server');
  expect(document.querySelector('.chat-overlay-url')).toBeNull();
  await send(line('Late'));
  expect(names()).toEqual(['Late']);
  expect(pill('Twitch')).toBe('Active');
});

it('keeps the newest lines of the limit, re-reads the limit and stops listening when left', async () => {
  answers({
    get_chat_settings: () => ({ ...SAVED, max_messages: 60 }),
    get_chat_messages: () => Array.from({ length: 60 }, (_, i) => line(`old${i}`)),
  });
  const view = await open();
  await send(line('new1'));
  expect(names()).toHaveLength(60);
  expect(names()[0]).toBe('old1');
  expect(names()[59]).toBe('new1');

  fireEvent.click(screen.getByText('Settings'));
  await slide('Max Messages', 50);
  expect(names()).toHaveLength(60);
  expect(backend.callsOf('save_chat_settings')).toEqual([]);
  await send(line('new2'));
  expect(names()).toHaveLength(50);
  expect(names()[49]).toBe('new2');
  expect(backend.listening('chat-message')).toBe(1);

  fireEvent.click(screen.getByText('Clear'));
  expect(names()).toEqual([]);
  expect([stat('Messages'), stat('Chatters')]).toEqual(['0', '0']);
  expect(calledNames()).not.toContain('clear_chat_messages');

  view.unmount();
  expect(backend.listening('chat-message')).toBe(0);
}, 15_000);

it('saves the whole copy, loaded from the saved settings, on a font or width change', async () => {
  await open();
  fireEvent.click(screen.getByText('Settings'));
  fireEvent.click(screen.getByRole('switch', { name: 'Show Timestamps' }));
  await slide('Max Messages', 250);
  expect(backend.callsOf('save_chat_settings')).toEqual([]);
  await slide('Font Size', 20);
  expect(screen.getByText('20px')).toBeTruthy();
  await slide('Message Width', 450);
  expect(backend.callsOf('save_chat_settings')).toEqual([
    { settings: { ...SAVED, show_timestamps: false, max_messages: 250, font_size: 20 } },
    { settings: { ...SAVED, show_timestamps: false, max_messages: 250, font_size: 20, message_max_width: 450 } },
  ]);
});

it('draws every row again in a new look, and starts afresh after a clear', async () => {
  answers({ get_chat_messages: () => [line('a'), line('b')] });
  await open();
  await send(line('c'));
  const look = () =>
    Array.from(document.querySelectorAll('.chat-line'), (row) => [
      row.querySelector('.chat-line-time') !== null,
      (row.querySelector('.chat-line-name') as HTMLElement).style.fontSize,
    ]);
  expect(look()).toEqual(Array(3).fill([true, `${SAVED.font_size}px`]));

  fireEvent.click(screen.getByText('Settings'));
  fireEvent.click(screen.getByRole('switch', { name: 'Show Timestamps' }));
  await slide('Font Size', 20);
  expect(look()).toEqual(Array(3).fill([false, '20px']));
  expect(names()).toEqual(['a', 'b', 'c']);

  fireEvent.click(screen.getByText('Clear'));
  await send(line('d'));
  expect(names()).toEqual(['d']);
  expect(look()).toEqual([[false, '20px']]);
});

it('starts the copy from the defaults when the saved settings cannot be read', async () => {
  answers({ get_chat_settings: () => Promise.reject('unreadable') });
  await open();
  fireEvent.click(screen.getByText('Settings'));
  await slide('Font Size', 16);
  expect(backend.callsOf('save_chat_settings')).toEqual([
    {
      settings: {
        show_timestamps: true,
        show_badges: true,
        font_size: 16,
        max_messages: 100,
        overlay_theme: 'dark',
        overlay_opacity: 0,
        message_max_width: 300,
      },
    },
  ]);
});

it('shows the bubble sliders only while on, with the loaded values, and saves each change', async () => {
  await open();
  fireEvent.click(screen.getByText('Settings'));
  const dialog = screen.getByRole('dialog', { name: 'Chat Settings' });
  expect(within(dialog).queryByLabelText('Duration')).toBeNull();
  await act(async () => void fireEvent.click(within(dialog).getByRole('switch', { name: 'Enable Chat Bubbles' })));
  expect(backend.callsOf('toggle_chat_notifications')).toEqual([{ enabled: true }]);
  expect((screen.getByLabelText('Duration') as HTMLInputElement).value).toBe('5');
  expect(within(dialog).getByText('Full')).toBeTruthy();
  await slide('Duration', 12);
  await slide('Max Lines', 4);
  expect(backend.callsOf('save_chat_notification_settings')).toEqual([
    { settings: { enabled: true, duration_secs: 12, max_visible: 3, max_lines: 10 } },
    { settings: { enabled: true, duration_secs: 12, max_visible: 3, max_lines: 4 } },
  ]);

  backend.handlers.toggle_chat_notifications = () => Promise.reject('window failed');
  await act(async () => void fireEvent.click(within(dialog).getByRole('switch', { name: 'Enable Chat Bubbles' })));
  expect((within(dialog).getByRole('switch', { name: 'Enable Chat Bubbles' }) as HTMLInputElement).checked).toBe(true);
  expect(console.error).toHaveBeenCalledWith('Failed to toggle notifications:', 'window failed');

  fireEvent.click(within(dialog).getByText('Done'));
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('reads zero bubble values as their defaults', async () => {
  answers({ get_chat_notification_settings: () => ({ enabled: true, duration_secs: 0, max_visible: 3, max_lines: 0 }) });
  await open();
  fireEvent.click(screen.getByText('Settings'));
  expect((screen.getByLabelText('Duration') as HTMLInputElement).value).toBe('8');
  expect((screen.getByLabelText('Max Lines') as HTMLInputElement).value).toBe('2');
});

it('opens the overlay in a browser window when the pop-out fails', async () => {
  const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
  await open();
  await act(async () => void fireEvent.click(screen.getByText('Pop Out')));
  expect(opened).not.toHaveBeenCalled();
  backend.handlers.open_chat_popout = () => Promise.reject('No windows');
  await act(async () => void fireEvent.click(screen.getByText('Pop Out')));
  expect(opened).toHaveBeenCalledWith('http://localhost:9876/chat', '_blank', 'width=400,height=600');
});

it('draws each line of a burst once, however the lines come in, and keeps the limit', async () => {
  await open();
  rules.timeOfDay.mockClear();
  // 1,000 lines in bursts of 1 to 40 a frame, each with its own time, so that each row's
  // drawing shows as one formatted time.
  const stamp = (n: number) => new Date(Date.UTC(2026, 2, 1, 18, 0, n)).toISOString();
  const sent: ChatMessage[] = [];
  const sizes = [1, 40, 7, 3, 25, 1, 1, 12];
  for (let b = 0; sent.length < 1000; b++) {
    const first = sent.length;
    const burst = Array.from({ length: Math.min(sizes[b % sizes.length], 1000 - first) }, (_, i) =>
      line(`u${(first + i) % 37}`, { timestamp: stamp(first + i) }),
    );
    sent.push(...burst);
    await act(async () => {
      for (const m of burst) backend.send('chat-message', m);
      await nextFrame();
    });
  }
  expect(names()).toHaveLength(100);
  expect(Array.from(document.querySelectorAll('.chat-line'), (l) => l.getAttribute('data-id'))).toEqual(
    sent.slice(-100).map((m) => m.id),
  );
  const drawn = new Map<string, number>();
  for (const [stampDrawn] of rules.timeOfDay.mock.calls as [string][]) drawn.set(stampDrawn, (drawn.get(stampDrawn) ?? 0) + 1);
  // No row is drawn twice; a line pushed out within its own burst need not be drawn at all.
  expect([...drawn.values()].every((n) => n === 1)).toBe(true);
  for (const m of sent.slice(-100)) expect(drawn.get(m.timestamp)).toBe(1);
  expect(drawn.size).toBeLessThanOrEqual(1000);
  expect(stat('Messages')).toBe('100');
}, 30_000);
