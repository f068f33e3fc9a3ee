import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The page's back end, as the components see it through the bridge.
const backend = vi.hoisted(() => {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  return {
    invoke: vi.fn(async (name: string, _args?: unknown): Promise<unknown> => {
      throw `Command ${name} not found`;
    }),
    listeners,
    async send(name: string, payload: unknown = null) {
      for (const cb of listeners.get(name) ?? []) cb({ event: name, payload });
    },
  };
});

vi.mock('./bridge', () => ({
  invoke: (name: string, args?: unknown) => backend.invoke(name, args),
  emit: vi.fn(),
  listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
    if (!backend.listeners.has(name)) backend.listeners.set(name, new Set());
    backend.listeners.get(name)!.add(cb);
    return () => backend.listeners.get(name)!.delete(cb);
  },
}));

const { default: App, AppRoutes, ROUTER_FUTURE } = await import('./App');
const { useSettingsStore } = await import('./stores/settings');
const { chatBotColor, chatBotLabel, chatBotTooltip } = await import('./layout/StatusHeader');
const { useOBSStore } = await import('./stores/obsStore');
const { followPeerStatuses, resetPeerStatuses } = await import('./stores/peerStatuses');

const calls = () => backend.invoke.mock.calls.map(([n]) => n);
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]} future={ROUTER_FUTURE}>
      <AppRoutes />
    </MemoryRouter>,
  );
}

beforeEach(() => {
  resetPeerStatuses();
  backend.invoke.mockReset();
  backend.invoke.mockImplementation(async (name: string) => {
    throw `Command ${name} not found`;
  });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('navigation', () => {
  const active = () => [...document.querySelectorAll('.nav-link.active')].map((a) => a.getAttribute('data-nav'));

  it.each([
    ['/', ['/']],
    ['/games', ['/games']],
    ['/games/chess', []],
    ['/games/word-rush', []],
    ['/settings', ['/settings']],
    ['/help', ['/help']],
  ])('on %s marks %j active', async (path, expected) => {
    renderAt(path);
    await settle();
    expect(active()).toEqual(expected);
  });

  it('lists the groups in order, labelled only where they have a label, with Settings apart', async () => {
    renderAt('/');
    await settle();
    const groups = [...document.querySelectorAll('.sidebar-nav .nav-group')].map((g) => [
      g.querySelector('.nav-group-label')?.textContent ?? null,
      [...g.querySelectorAll('.nav-link')].map((a) => a.textContent),
    ]);
    expect(groups).toEqual([
      [null, ['Dashboard']],
      ['Divedeing', ['OBS Studio', 'Voice Control']],
      ['Twitch', ['Channel Points', 'Chat', 'Chat Commands', 'Smart Raid', 'Event Hooks', 'Automations']],
      ['Media', ['Watch Together', 'Music Queue', 'Timers', 'Timeline']],
      ['Interactive', ['Games', 'Task List']],
      ['Tools', ['Mouse Tracker', 'Smart Lights']],
      [null, ['Help']],
    ]);
    expect(document.querySelector('.sidebar-footer .nav-link')?.getAttribute('href')).toBe('/settings');
    expect(screen.getByAltText('Corvuline').getAttribute('src')).toBe('/logo.png');
  });

  it('shows the three overlay routes without the layout, and the others inside it', async () => {
    for (const path of ['/subtitles', '/timers-overlay', '/wordle-overlay']) {
      renderAt(path);
      // A built screen is loaded on first use, which a loaded machine can make slow.
      await waitFor(() => expect(document.querySelector(`[data-screen="${path}"]`)).not.toBeNull(), { timeout: 10000 });
      expect(document.querySelector('.sidebar')).toBeNull();
      cleanup();
    }
    renderAt('/games/chess');
    await waitFor(() => expect(document.querySelector('.app-content [data-screen="/games/chess"]')).not.toBeNull(), {
      timeout: 10000,
    });
  });
});

// The document draws the shell's frame before the page's module runs; React then replaces it with
// its own first render, which must look the same: the same elements with the same classes and
// text, but for the names and links only the page's own elements carry.
describe('the frame in the document', () => {
  const inert = (html: string) =>
    html.replace(/ (data-[\w-]+|href|title|aria-current|style|role|aria-live)="[^"]*"/g, '').replace(/ inert=""/, '');

  it("is React's first render of the root route", async () => {
    const { default: document_ } = await import('../index.html?raw');
    const doc = new DOMParser().parseFromString(document_, 'text/html');
    const frame = doc.querySelector('#root > .app-layout');
    expect(frame?.hasAttribute('inert')).toBe(true);
    renderAt('/');
    await settle();
    const rendered = document.querySelector('.app-layout')!;
    expect(inert(frame!.outerHTML)).toBe(inert(rendered.outerHTML));
  });
});

describe('help screen', () => {
  const cards = () => [...document.querySelectorAll('.help-card')].map((c) => c.getAttribute('data-feature'));

  it('shows every entry in its group, with headings for all groups but Main', async () => {
    renderAt('/help');
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Feature Guide');
    expect(cards()).toHaveLength(15);
    expect([...document.querySelectorAll('.help-group-title')].map((h) => h.textContent)).toEqual([
      'Divedeing',
      'Twitch',
      'Media',
      'Interactive',
      'Tools',
    ]);
    expect(document.querySelector('[data-feature="Voice Control"]')?.textContent).toContain(
      'Say "Switch to Gaming" or "Start Recording".',
    );
  });

  it.each([
    ['twitch', ['Channel Points', 'Chat', 'Chat Commands', 'Smart Raid']],
    ['TIMERS', ['Timers']],
    ['youtube', ['Chat', 'Watch Together', 'Music Queue']],
  ])('searching %s shows %j', async (query, expected) => {
    renderAt('/help');
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Search features...'), { target: { value: query } });
    expect(cards()).toEqual(expected);
    expect(screen.queryByTestId('help-no-match')).toBeNull();
  });

  it('shows only the no-match card when nothing matches', async () => {
    renderAt('/help');
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Search features...'), { target: { value: 'zzz' } });
    expect(cards()).toEqual([]);
    expect(document.querySelectorAll('.help-group')).toHaveLength(0);
    expect(screen.getByTestId('help-no-match').textContent).toBe('No features match "zzz"');
  });
});

describe('status header', () => {
  it.each([
    [{ ready: true, reconnect_count: 3, last_error: 'x' }, false, 'Chat Bot', 'var(--color-success-text)', 'Chat bot ready'],
    [
      { ready: false, reconnect_count: 2, last_error: 'refused' },
      false,
      'Chat Bot (2)',
      'var(--color-bot-error)',
      'Error: refused',
    ],
    [{ ready: false, reconnect_count: 0, last_error: null }, false, 'Chat Bot', 'var(--color-bot-starting)', 'Bot starting...'],
    // Signed out no sender is coming, whatever went wrong before.
    [{ ready: false, reconnect_count: 0, last_error: null }, true, 'Chat Bot', undefined, 'Not signed in to Twitch'],
    [{ ready: false, reconnect_count: 1, last_error: 'refused' }, true, 'Chat Bot (1)', undefined, 'Not signed in to Twitch'],
    [{ ready: true, reconnect_count: 0, last_error: null }, true, 'Chat Bot', 'var(--color-success-text)', 'Chat bot ready'],
  ])('shows the chat bot %j (signed out: %s) as %s', (bot, signedOut, label, color, tooltip) => {
    const pill = { bot, signedOut };
    expect([chatBotLabel(pill), chatBotColor(pill), chatBotTooltip(pill)]).toEqual([label, color, tooltip]);
  });

  it("follows the back end's status events between its polls", async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    backend.invoke.mockImplementation(async (name: string) => {
      if (name === 'get_twitch_status') return { connected: false, authenticated: false };
      if (name === 'get_hue_status') return { connected: false };
      if (name === 'get_youtube_chat_status') return { connected: false };
      if (name === 'get_chat_bot_status') return { ready: false, reconnect_count: 0, last_error: null };
      throw `Command ${name} not found`;
    });
    // As the page's root does at start: follow the events, read each status once.
    const stop = await followPeerStatuses();
    renderAt('/help');
    await settle();
    const dot = (label: string) => document.querySelector(`[data-status="${label}"]`) as HTMLElement;
    expect(dot('Chat Bot').title).toBe('Not signed in to Twitch');

    await act(() => backend.send('twitch-status-changed', { connected: true, authenticated: true, user_name: 'Corvus' }));
    await act(() =>
      backend.send('hue-status-changed', { connected: true, bridge_ip: '10.0.0.2', lights_count: 0, rooms_count: 0 }),
    );
    expect(dot('Twitch').getAttribute('data-connected')).toBe('true');
    expect(dot('Hue').getAttribute('data-connected')).toBe('true');
    expect(dot('Chat Bot').title).toBe('Bot starting...');

    await act(() =>
      backend.send('chat-bot-status-changed', {
        ready: false,
        reconnect_count: 0,
        last_error: 'Failed to connect to Twitch IRC: Connection refused',
      }),
    );
    expect(dot('Chat Bot').title).toBe('Error: Failed to connect to Twitch IRC: Connection refused');
    expect(dot('Chat Bot').style.color).toBe('var(--color-bot-error)');
    await act(() =>
      backend.send('youtube-chat-status-changed', { connected: true, connecting: false, video_id: 'v', error: null }),
    );
    expect(dot('YouTube').getAttribute('data-connected')).toBe('true');
    // None of it was asked for: only the reads at start and at the header's mount were made.
    expect(calls().filter((n) => n === 'get_twitch_status')).toHaveLength(2);
    expect(calls().filter((n) => n === 'get_chat_bot_status')).toHaveLength(2);
    stop();
  });

  it("tells on the Twitch dot when Twitch can't be reached, until it answers", async () => {
    backend.invoke.mockImplementation(async (name: string) => {
      if (name === 'get_twitch_status') return { connected: false, authenticated: false, unreachable: true };
      if (name === 'get_chat_bot_status') return { ready: false, reconnect_count: 0, last_error: null };
      throw `Command ${name} not found`;
    });
    const stop = await followPeerStatuses();
    renderAt('/help');
    await settle();
    const dot = () => document.querySelector('[data-status="Twitch"]') as HTMLElement;
    expect(dot().title).toBe("Can't reach Twitch — retrying");
    expect(dot().getAttribute('data-connected')).toBe('false');
    await act(() => backend.send('twitch-status-changed', { connected: true, authenticated: true, user_name: 'Corvus' }));
    expect(dot().title).toBe('');
    expect(dot().getAttribute('data-connected')).toBe('true');
    await act(() => backend.send('twitch-status-changed', { connected: false, authenticated: false }));
    expect(dot().title).toBe('');
    stop();
  });

  it('polls the connections, keeps a dot when its call fails, and shows OBS from the store', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let twitchUp = true;
    backend.invoke.mockImplementation(async (name: string) => {
      if (name === 'get_twitch_status') {
        if (twitchUp) return { connected: true, authenticated: true };
        throw 'no session';
      }
      if (name === 'get_hue_status') return { connected: true };
      if (name === 'get_youtube_chat_status') return { connected: false };
      if (name === 'get_chat_bot_status') return { ready: true, reconnect_count: 0, last_error: null };
      throw `Command ${name} not found`;
    });
    // Away from the Dashboard, which polls the Twitch status on its own.
    renderAt('/help');
    await settle();
    const dot = (label: string) => document.querySelector(`[data-status="${label}"]`)!;
    const states = () => ['OBS', 'Twitch', 'YouTube', 'Hue'].map((l) => dot(l).getAttribute('data-connected'));
    expect(states()).toEqual(['false', 'true', 'false', 'true']);
    expect(within(dot('Chat Bot') as HTMLElement).getByText('Chat Bot')).toBeTruthy();
    expect(dot('Chat Bot').getAttribute('title')).toBe('Chat bot ready');
    expect(document.querySelector('.live-badge')?.textContent).toBe('LIVE');

    twitchUp = false;
    act(() => useOBSStore.getState().setConnected(true));
    await act(async () => vi.advanceTimersByTime(10000));
    await settle();
    expect(states()).toEqual(['true', 'true', 'false', 'true']);
    expect(console.error).toHaveBeenCalledWith('Failed to get Twitch status:', 'no session');
    expect(calls().filter((n) => n === 'get_twitch_status')).toHaveLength(2);
    expect(calls().filter((n) => n === 'get_chat_bot_status')).toHaveLength(6);
    act(() => useOBSStore.getState().setConnected(false));
  });
});

describe('focus mode', () => {
  const overlayOpen = () => screen.getByTestId('focus-overlay').dataset.open === 'true';

  it('hides the other apps on the first toggle and restores them on the second', async () => {
    backend.invoke.mockResolvedValue(null);
    renderAt('/');
    await settle();
    backend.invoke.mockClear();
    await act(() => backend.send('focus-mode-toggle'));
    await act(() => backend.send('focus-mode-toggle'));
    await settle();
    const focusCalls = calls().filter((n) => /apps|focus/.test(n));
    expect(focusCalls).toEqual(['hide_other_apps', 'notify_focus_mode_closed', 'restore_all_apps']);
    expect(overlayOpen()).toBe(false);
  });

  it('opens the overlay even when hiding fails, and Escape closes it', async () => {
    renderAt('/');
    await settle();
    await act(() => backend.send('focus-mode-toggle'));
    await settle();
    expect(overlayOpen()).toBe(true);
    expect(console.error).toHaveBeenCalledWith('Failed to hide other apps:', 'Command hide_other_apps not found');

    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(overlayOpen()).toBe(false);
    expect(calls()).toContain('notify_focus_mode_closed');
    expect(console.error).toHaveBeenCalledWith('Failed to close focus mode:', 'Command notify_focus_mode_closed not found');
  });
});

describe('appearance', () => {
  it('follows darkMode with the body class and reduceAnimations with the logo border', async () => {
    render(<App />);
    await settle();
    expect(document.body.classList.contains('light-mode')).toBe(false);
    const border = () => document.querySelector<HTMLElement>('.logo-border')!.style.transform;
    expect(border()).toBe('');
    act(() => useSettingsStore.setState((s) => ({ settings: { ...s.settings, darkMode: false, reduceAnimations: false } })));
    expect(document.body.classList.contains('light-mode')).toBe(true);
    expect(border()).toMatch(/^rotate\([\d.]+deg\)$/);
    act(() => useSettingsStore.setState((s) => ({ settings: { ...s.settings, darkMode: true, reduceAnimations: true } })));
    expect(document.body.classList.contains('light-mode')).toBe(false);
    expect(border()).toBe('');
  });
});
