import { describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../../api/chat';
import { appendTrimmed, bubbleLinesLabel, chatterCount, platformColor, timeOfDay, youtubePill } from './rules';

const line = (username: string, id = username): ChatMessage => ({
  id,
  platform: 'twitch',
  username,
  message: 'hi',
  color: '',
  timestamp: '2026-03-01T18:05:09Z',
  badges: [],
});

describe('a line', () => {
  it('shows the local time of day as two-digit hour and minute', () => {
    const stamp = '2026-03-01T08:05:59Z';
    const local = new Date(stamp);
    const expected = `${String(local.getHours()).padStart(2, '0')}:${String(local.getMinutes()).padStart(2, '0')}`;
    expect(timeOfDay(stamp, 'en-GB')).toBe(expected);
    expect(timeOfDay('not a time', 'en-GB')).toBe('');
  });

  it('shows the time as the locale writes it, from one formatter a locale', () => {
    const made = vi.spyOn(Intl, 'DateTimeFormat');
    const stamps = ['2026-03-01T00:07:00Z', '2026-03-01T13:45:30.250Z', '2026-07-15T23:59:59Z'];
    for (const locale of ['en-US', 'de-DE', 'ja-JP', undefined]) {
      for (const stamp of stamps)
        expect(timeOfDay(stamp, locale)).toBe(new Date(stamp).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' }));
    }
    const before = made.mock.calls.length;
    for (const stamp of stamps) timeOfDay(stamp, 'en-US');
    for (const stamp of stamps) timeOfDay(stamp, 'fr-CA');
    expect(made.mock.calls.length).toBe(before + 1);
    made.mockRestore();
  });

  it.each([
    ['twitch', '#9146FF'],
    ['youtube', '#FF0000'],
    ['Twitch', '#FF0000'],
    ['', '#FF0000'],
  ])('of platform "%s" has the bar %s', (platform, color) => expect(platformColor(platform)).toBe(color));
});

describe('the list', () => {
  it('counts distinct chatters, case-sensitive', () => {
    expect(chatterCount([])).toBe(0);
    expect(chatterCount([line('Ann', '1'), line('ann', '2'), line('Ann', '3'), line('Bob', '4')])).toBe(3);
  });

  it('keeps only the newest lines beyond the limit', () => {
    const ten = Array.from({ length: 10 }, (_, i) => line(`u${i}`));
    expect(appendTrimmed(ten, line('new'), 11).map((m) => m.username)).toHaveLength(11);
    const trimmed = appendTrimmed(ten, line('new'), 4).map((m) => m.username);
    expect(trimmed).toEqual(['u7', 'u8', 'u9', 'new']);
    expect(ten).toHaveLength(10);
  });

  it.each([
    [1, '1'],
    [9, '9'],
    [10, 'Full'],
  ])('a bubble line limit of %i reads %s', (lines, label) => expect(bubbleLinesLabel(lines)).toBe(label));
});

describe('the YouTube source pill', () => {
  it.each([
    [{ connected: true, connecting: false, apiKey: '' }, 'Active', 'on'],
    [{ connected: true, connecting: false, error: 'The live chat has ended', apiKey: 'k' }, 'No chat', 'off'],
    [{ connected: false, connecting: false, error: 'The live chat has ended', apiKey: 'k' }, 'Ready', 'off'],
    [{ connected: false, connecting: true, apiKey: 'k' }, 'Connecting...', 'busy'],
    [{ connected: false, connecting: false, apiKey: 'k' }, 'Ready', 'off'],
    [{ connected: false, connecting: false, apiKey: '' }, 'Not setup', 'off'],
  ])('%o reads %s', (state, text, tone) => expect(youtubePill(state)).toEqual({ text, tone }));
});
