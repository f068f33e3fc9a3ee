import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPage, texts, unloadPage } from './page';

const note = (n: number) => ({
  id: `n${n}`,
  platform: 'twitch',
  username: `user${n}`,
  message: `hello ${n}`,
  color: '',
  timestamp: '',
});

// The server of the notification window: each poll drains what is queued; the cursor is where the test puts it.
function notificationServer(settings: Record<string, unknown> = {}) {
  const server = { queued: [] as unknown[], cursor: { x: 1000, y: 1000, winX: 0, winY: 0 } };
  const route = (url: URL) => {
    if (url.pathname === '/notifications/state') {
      const messages = server.queued;
      server.queued = [];
      return { messages, settings: { duration_secs: 8, max_visible: 3, max_lines: 2, ...settings } };
    }
    if (url.pathname === '/notifications/cursor') return server.cursor;
    if (url.pathname === '/notifications/dismissed') return { ok: true };
    return undefined;
  };
  return { server, route };
}

const bubbles = () => texts('.bubble:not(.leaving) .name');

beforeEach(() => {
  // Every bubble fills the top 80 px of the window.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    left: 0,
    top: 0,
    right: 350,
    bottom: 80,
  } as DOMRect);
});
afterEach(() => {
  unloadPage();
  vi.restoreAllMocks();
});

describe('notification page', () => {
  it('adds one reply 150 ms apart, keeps the newest three and asks once to hide when the last leaves', async () => {
    const { server, route } = notificationServer({ duration_secs: 1 });
    server.queued = [1, 2, 3, 4, 5].map(note);
    const page = await loadPage('notifications.html', route, { path: '/notifications' });
    expect(bubbles()).toEqual(['user1']);
    await page.advance(150);
    expect(bubbles()).toEqual(['user2', 'user1']);
    await page.advance(450);
    expect(bubbles()).toEqual(['user5', 'user4', 'user3']);
    await page.advance(300);
    expect(texts('.bubble .name')).toEqual(['user5', 'user4', 'user3']);
    expect(page.count('/notifications/dismissed')).toBe(0);
    await page.advance(2000);
    expect(document.querySelectorAll('.bubble').length).toBe(0);
    expect(page.count('/notifications/dismissed')).toBe(1);
  });

  it.each([
    // [hover starts, hover ends, the bubble starts leaving]
    ['3 s left, hovered for 10 s: 3 s more', 5000, 15000, 18000],
    ['0.2 s left: half a second more', 7800, 8000, 8500],
  ])('pauses while hovered: %s', async (_, from, to, leaves) => {
    const { server, route } = notificationServer();
    server.queued = [note(1)];
    const page = await loadPage('notifications.html', route, { path: '/notifications' });
    await page.advance(from - 100);
    server.cursor = { x: 1300, y: 540, winX: 1200, winY: 500 };
    await page.advance(100);
    expect(document.querySelector('.bubble.hovered')).not.toBeNull();
    await page.advance(to - from - 100);
    server.cursor = { x: 100, y: 900, winX: 0, winY: 0 };
    await page.advance(100);
    expect(document.querySelector('.bubble.hovered')).toBeNull();
    await page.advance(leaves - to - 1);
    expect(bubbles()).toEqual(['user1']);
    await page.advance(1);
    expect(bubbles()).toEqual([]);
  });

  it('asks for the cursor only while bubbles are on screen', async () => {
    const { server, route } = notificationServer({ duration_secs: 1 });
    const page = await loadPage('notifications.html', route, { path: '/notifications' });
    await page.advance(3000);
    expect(page.count('/notifications/cursor')).toBe(0);
    server.queued = [note(1)];
    await page.advance(1900);
    // The bubble came with the poll at 4 s: a reading every 200 ms since.
    expect(page.count('/notifications/cursor')).toBe(4);
    await page.advance(400);
    expect(document.querySelectorAll('.bubble').length).toBe(0);
    const asked = page.count('/notifications/cursor');
    await page.advance(5000);
    expect(page.count('/notifications/cursor')).toBe(asked);
  });
});
