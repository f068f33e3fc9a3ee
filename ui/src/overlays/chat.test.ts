import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadPage, texts, unloadPage } from './page';

const message = (n: number, change: Record<string, unknown> = {}) => ({
  id: `m${n}`,
  platform: 'twitch',
  username: `user${n}`,
  message: `line ${n}`,
  color: '#00FF00',
  ...change,
});

function chatServer() {
  const server = { messages: [] as unknown[], settings: {} as Record<string, unknown>, at: [] as number[] };
  const route = (url: URL) => {
    if (url.pathname !== '/chat/state') return undefined;
    server.at.push(Date.now());
    return { messages: server.messages, settings: server.settings };
  };
  return { server, route };
}

afterEach(unloadPage);

describe('chat page', () => {
  it('slows down by 100 ms a quiet poll up to a second, and comes back to 200 ms after news', async () => {
    const { server, route } = chatServer();
    const page = await loadPage('chat.html', route, { path: '/chat' });
    await page.advance(5000);
    server.messages = [message(1)];
    await page.advance(1300);
    const waits = server.at.slice(1).map((t, i) => t - server.at[i]);
    // The poll at 6 s brings the news; the next one follows 200 ms later.
    expect(waits).toEqual([600, 700, 800, 900, 1000, 1000, 1000, 200]);
    expect(texts('.text')).toEqual(['line 1']);
  });

  it('keeps the newest 200 of 250 cards, clears on an empty list and shows names as text', async () => {
    const { server, route } = chatServer();
    server.messages = Array.from({ length: 250 }, (_, i) => message(i + 1));
    const page = await loadPage('chat.html', route, { path: '/chat' });
    await page.advance(20);
    const shown = texts('.text');
    expect(shown.length).toBe(200);
    expect(shown[0]).toBe('line 51');
    expect(shown[199]).toBe('line 250');

    server.messages = [message(300, { username: '<b>x</b>', color: '' })];
    await page.advance(300);
    expect(texts('.text').slice(-1)).toEqual(['line 300']);
    const name = [...document.querySelectorAll<HTMLElement>('.name')].pop()!;
    expect(name.textContent).toBe('<b>x</b>');
    expect(name.querySelector('b')).toBeNull();
    expect(name.style.color).toBe('rgb(145, 70, 255)');

    server.messages = [];
    await page.advance(300);
    expect(document.querySelectorAll('.card').length).toBe(0);
    server.messages = [message(300)];
    await page.advance(1100);
    expect(texts('.text')).toEqual(['line 300']);
  });

  it('adds the new cards of a poll in one write and drops the oldest past 200 across polls, in order', async () => {
    const { server, route } = chatServer();
    const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => message(from + i));
    server.messages = range(1, 150);
    const page = await loadPage('chat.html', route, { path: '/chat' });
    await page.advance(20);
    const list = document.getElementById('messages')!;
    const writes: number[] = [];
    new MutationObserver((records) => {
      writes.push(records.filter((r) => r.target === list && r.addedNodes.length > 0).length);
    }).observe(list, { childList: true });
    // Each reply overlaps the last, as the served window of the newest lines does; the cut falls
    // inside an earlier poll's cards, at its end, and past several polls at once.
    const steps: [number, number, number][] = [
      [101, 250, 51],
      [231, 260, 61],
      [241, 300, 101],
      [300, 480, 281],
    ];
    for (const [from, to, oldest] of steps) {
      server.messages = range(from, to);
      await page.advance(220);
      const shown = texts('.text');
      expect(shown.length).toBe(200);
      expect(shown[0]).toBe(`line ${oldest}`);
      expect(shown).toEqual(range(oldest, to).map((m) => m.message));
    }
    expect(writes).toEqual([1, 1, 1, 1]);
  });

  it('names its newest line, so a burst between two quiet polls arrives whole, in order', async () => {
    // The server's rule: given since=<id> it answers that line and the newest 200 after it, and
    // otherwise the newest 100.
    const stored: ReturnType<typeof message>[] = [];
    const asked: (string | null)[] = [];
    const route = (url: URL) => {
      if (url.pathname !== '/chat/state') return undefined;
      const since = url.searchParams.get('since');
      asked.push(since);
      const at = since === null ? -1 : stored.findIndex((m) => m.id === since);
      const messages = at < 0 ? stored.slice(-100) : [stored[at], ...stored.slice(at + 1).slice(-200)];
      return { messages, settings: {} };
    };
    stored.push(message(1));
    const page = await loadPage('chat.html', route, { path: '/chat' });
    await page.advance(6000);
    expect(asked[0]).toBeNull();
    expect(asked.slice(1).every((since) => since === 'm1')).toBe(true);
    // 180 lines land during a one-second wait: more than the newest 100 the page asked for before.
    for (let n = 2; n <= 181; n++) stored.push(message(n));
    await page.advance(1100);
    expect(texts('.text')).toEqual(stored.map((m) => m.message));
    expect(asked[asked.length - 1]).toBe('m181');

    // Cleared on the server: the cursor is no longer known, the answer is empty and the page clears.
    stored.length = 0;
    await page.advance(1100);
    expect(document.querySelectorAll('.card').length).toBe(0);
    expect(asked[asked.length - 1]).toBeNull();
  });

  it('draws every reply that came before the frame, not only the newest', async () => {
    const replies = [[message(1), message(2)], [message(3)], [message(4), message(5)]];
    const route = (url: URL) => (url.pathname === '/chat/state' ? { messages: replies.shift() ?? [], settings: {} } : undefined);
    const frames: FrameRequestCallback[] = [];
    const page = await loadPage('chat.html', route, { path: '/chat' });
    // Frames held back, as in a pop-out that is not drawn: three replies come in meanwhile.
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    await page.advance(450);
    frames.splice(0).forEach((draw) => draw(0));
    expect(texts('.text')).toEqual(['line 1', 'line 2', 'line 3', 'line 4', 'line 5']);
  });

  it('takes the dark look from ?dark=1 and the sizes from the settings', async () => {
    const { server, route } = chatServer();
    server.messages = [message(1, { platform: 'youtube' })];
    server.settings = { font_size: 20, message_max_width: 0 };
    const page = await loadPage('chat.html', route, { path: '/chat?dark=1' });
    await page.advance(20);
    expect(document.body.classList.contains('dark')).toBe(true);
    const list = document.getElementById('messages')!;
    expect(list.style.getPropertyValue('--card-font-size')).toBe('20px');
    expect(list.style.getPropertyValue('--card-max-width')).toBe('300px');
    expect(document.querySelector<HTMLElement>('.card')!.style.borderLeftColor).toBe('rgb(255, 0, 0)');
  });
});
