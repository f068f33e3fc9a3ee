import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend());
vi.mock('../bridge', () => backend.bridge);

const { definePeerStatus } = await import('./peerStatus');
const { followPeerStatuses, resetPeerStatuses } = await import('./peerStatuses');
const { useChatBotStore, useChatConnectionStore, useYouTubeChatStore } = await import('./chatStores');
const { useEventSubStore } = await import('./eventSubStore');
const { useHueStore } = await import('./hueStore');
const { useSpotifyStore } = await import('./spotifyStore');
const { useTwitchBotStore, useTwitchStore } = await import('./twitchStore');

const SIGNED_IN = {
  connected: true,
  authenticated: true,
  user_id: '7',
  user_name: 'Corvus',
  channel_id: '7',
  broadcaster_type: 'partner',
};

beforeEach(() => {
  resetPeerStatuses();
  backend.answer({});
});

afterEach(() => vi.restoreAllMocks());

describe('a peer status store', () => {
  const define = () =>
    definePeerStatus<{ connected: boolean; note: string | null }>({
      event: 'thing-status-changed',
      initial: { connected: false, note: null },
      read: () => backend.invoke('get_thing_status') as Promise<{ connected: boolean; note: string | null }>,
    });

  it('reads once for all who wait, and not again once it knows', async () => {
    const store = define();
    let release!: (v: unknown) => void;
    backend.answer({ get_thing_status: () => new Promise((r) => (release = r)) });
    const first = store.getState().current();
    const second = store.getState().current();
    release({ connected: true, note: 'x' });
    expect(await first).toEqual({ connected: true, note: 'x' });
    expect(await second).toEqual({ connected: true, note: 'x' });
    expect(await store.getState().current()).toEqual({ connected: true, note: 'x' });
    expect(backend.callsOf('get_thing_status')).toHaveLength(1);
  });

  it('lets a first wait join a poll already on its way, and a failed one be tried again', async () => {
    const store = define();
    const answers: Array<(v: unknown) => void> = [];
    const refusals: Array<(e: unknown) => void> = [];
    backend.answer({ get_thing_status: () => new Promise((resolve, reject) => (answers.push(resolve), refusals.push(reject))) });
    const polled = store.getState().read();
    const waited = store.getState().current();
    expect(backend.callsOf('get_thing_status')).toHaveLength(1);
    refusals[0]('busy');
    await expect(polled).rejects.toBe('busy');
    await expect(waited).rejects.toBe('busy');
    const again = store.getState().current();
    expect(backend.callsOf('get_thing_status')).toHaveLength(2);
    answers[1]({ connected: true, note: null });
    expect(await again).toEqual({ connected: true, note: null });
  });

  it('takes what its event carries, over the defaults, and lets a failed first read be tried again', async () => {
    const store = define();
    backend.answer({ get_thing_status: () => Promise.reject('not there') });
    await expect(store.getState().current()).rejects.toBe('not there');
    expect(store.getState().known).toBe(false);
    await expect(store.getState().current()).rejects.toBe('not there');
    expect(backend.callsOf('get_thing_status')).toHaveLength(2);

    const stop = await store.getState().follow();
    backend.send('thing-status-changed', { connected: true });
    expect(store.getState()).toMatchObject({ known: true, status: { connected: true, note: null } });
    // Whatever the back end sends that is no record leaves the defaults, not a broken record.
    backend.send('thing-status-changed', null);
    expect(store.getState().status).toEqual({ connected: false, note: null });
    stop();
    backend.send('thing-status-changed', { connected: true, note: 'late' });
    expect(store.getState().status.note).toBeNull();
    expect(await store.getState().current()).toEqual({ connected: false, note: null });
    expect(backend.callsOf('get_thing_status')).toHaveLength(2);
  });

  it('notifies no one when a poll answers what it already holds, and every change as before', async () => {
    const store = define();
    const seen = vi.fn();
    const unsubscribe = store.subscribe(seen);
    backend.answer({ get_thing_status: () => ({ connected: false, note: null }) });
    // The first answer makes it known, even when it is the default record.
    await store.getState().read();
    expect(seen).toHaveBeenCalledTimes(1);
    const held = store.getState().status;
    await store.getState().read();
    store.getState().take({ connected: false, note: null });
    expect(seen).toHaveBeenCalledTimes(1);
    expect(store.getState().status).toBe(held);
    for (const changed of [
      { connected: true, note: null },
      { connected: true, note: 'x' },
      { connected: true, note: null },
    ]) {
      store.getState().take(changed);
      expect(store.getState().status).toEqual(changed);
    }
    expect(seen).toHaveBeenCalledTimes(4);
    unsubscribe();
  });

  it('keeps what it knows when a poll fails', async () => {
    const store = define();
    store.getState().take({ connected: true, note: null });
    backend.answer({ get_thing_status: () => Promise.reject('gone') });
    await expect(store.getState().read()).rejects.toBe('gone');
    expect(store.getState().status.connected).toBe(true);
  });
});

describe('the peers at start', () => {
  const stores = () => ({
    twitch: useTwitchStore.getState(),
    bot: useTwitchBotStore.getState(),
    eventsub: useEventSubStore.getState(),
    chat: useChatConnectionStore.getState(),
    sender: useChatBotStore.getState(),
    youtube: useYouTubeChatStore.getState(),
    hue: useHueStore.getState(),
    spotify: useSpotifyStore.getState(),
  });

  it("reads each status once, then follows each peer's own event", async () => {
    backend.answer({
      get_twitch_status: () => SIGNED_IN,
      get_twitch_bot_status: () => ({ connected: false, user_name: null, user_id: null }),
      is_eventsub_connected: () => false,
      get_chat_status: () => ({ connected: false, channel: null }),
      get_chat_bot_status: () => ({ ready: false, reconnect_count: 0, last_error: null }),
      get_youtube_chat_status: () => ({ connected: false, connecting: false, video_id: null, error: null }),
      get_hue_status: () => Promise.reject('poisoned lock: another task failed inside'),
      get_spotify_state: () => ({ connected: false, userName: null, userImage: null, nowPlaying: null }),
    });
    const warn = vi.fn();
    const stop = await followPeerStatuses({ warn });
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith('Could not read a status at start:', 'poisoned lock: another task failed inside'),
    );
    expect(backend.invoke.mock.calls.map(([n]) => n).sort()).toEqual([
      'get_chat_bot_status',
      'get_chat_status',
      'get_hue_status',
      'get_spotify_state',
      'get_twitch_bot_status',
      'get_twitch_status',
      'get_youtube_chat_status',
      'is_eventsub_connected',
    ]);
    expect(stores().twitch.status.user_name).toBe('Corvus');
    expect(stores().hue.known).toBe(false);

    const events: [string, unknown, () => unknown][] = [
      ['twitch-status-changed', { ...SIGNED_IN, connected: false, authenticated: false }, () => stores().twitch.status.connected],
      ['twitch-bot-status-changed', { connected: true, user_name: 'Botty', user_id: '9' }, () => stores().bot.status.user_name],
      ['eventsub-status-changed', true, () => stores().eventsub.status],
      ['chat-status-changed', { connected: true, channel: 'corvus' }, () => stores().chat.status.channel],
      [
        'chat-bot-status-changed',
        { ready: false, reconnect_count: 2, last_error: 'Send failed: gone' },
        () => stores().sender.status.last_error,
      ],
      [
        'youtube-chat-status-changed',
        { connected: true, connecting: false, video_id: 'v', error: 'The live chat has ended' },
        () => stores().youtube.status.error,
      ],
      [
        'hue-status-changed',
        { connected: true, bridge_ip: '10.0.0.2', lights_count: 0, rooms_count: 0 },
        () => stores().hue.status.bridge_ip,
      ],
      [
        'spotify-status-changed',
        { connected: true, userName: 'Ann', userImage: null, nowPlaying: null },
        () => stores().spotify.status.userName,
      ],
    ];
    for (const [event, payload] of events) backend.send(event, payload);
    expect(events.map(([, , read]) => read())).toEqual([
      false,
      'Botty',
      true,
      'corvus',
      'Send failed: gone',
      'The live chat has ended',
      '10.0.0.2',
      'Ann',
    ]);
    expect(backend.invoke).toHaveBeenCalledTimes(8);

    stop();
    for (const [event] of events) expect(backend.listening(event)).toBe(0);
  });

  it('counts only a true as EventSub connected', () => {
    for (const [sent, seen] of [
      [true, true],
      [false, false],
      [null, false],
      ['yes', false],
      [{ connected: true }, false],
    ] as const) {
      useEventSubStore.getState().take(sent as boolean);
      expect(useEventSubStore.getState().status).toBe(seen);
    }
  });
});
