import { afterEach, describe, expect, it } from 'vitest';
import { loadPage, serve, unloadPage } from './page';

const base = {
  text: '',
  style: 'default',
  timestamp: 0,
  backgroundEnabled: true,
  backgroundOpacity: 0.75,
  backgroundColor: '#000000',
};

const subtitleServer = (state: Partial<typeof base> = {}) => serve<typeof base>('/subtitles/state', { ...base, ...state });
const box = () => document.getElementById('box')!;
const caption = () => document.getElementById('caption')!.textContent;

afterEach(unloadPage);

describe('subtitle page', () => {
  it.each([
    [
      'a disabled background is transparent',
      { backgroundEnabled: false, backgroundOpacity: 0.9, backgroundColor: '#ff0000' },
      'rgba(255, 0, 0, 0)',
    ],
    ['an opacity of 0 counts as 0.75', { backgroundOpacity: 0, backgroundColor: '#102030' }, 'rgba(16, 32, 48, 0.75)'],
    ['a colour that is no #rrggbb is black', { backgroundOpacity: 0.5, backgroundColor: 'red;x' }, 'rgba(0, 0, 0, 0.5)'],
  ])('%s', async (_, state, expected) => {
    const { route } = subtitleServer(state);
    await loadPage('subtitles.html', route, { path: '/subtitles' });
    expect(box().style.background).toBe(expected);
  });

  it('shows the same caption twice, keeps it 6 s and ignores an older stamp', async () => {
    const { state: server, route } = subtitleServer({ text: 'hello', timestamp: 1000 });
    const page = await loadPage('subtitles.html', route, { path: '/subtitles' });
    expect(caption()).toBe('hello');
    expect(box().classList.contains('visible')).toBe(true);
    await page.advance(6000);
    expect(box().classList.contains('visible')).toBe(false);

    server.reply = { ...server.reply, timestamp: 2000 };
    await page.advance(1000);
    expect(box().classList.contains('visible')).toBe(true);

    server.reply = { ...server.reply, text: 'stale', timestamp: 2000 };
    await page.advance(1000);
    server.reply = { ...server.reply, text: 'older', timestamp: 1500 };
    await page.advance(1000);
    expect(caption()).toBe('hello');
  });

  it('starts in the preset the server wrote in and follows the state to another', async () => {
    const { state: server, route } = subtitleServer({ style: 'pink' });
    const page = await loadPage('subtitles.html', route, { path: '/subtitles?style=pink', style: 'pink' });
    expect(box().className).toContain('preset-pink');
    server.reply = { ...server.reply, style: 'caption' };
    await page.advance(1000);
    expect(box().classList.contains('preset-caption')).toBe(true);
    expect(box().classList.contains('preset-pink')).toBe(false);
  });
});
