import { describe, expect, it } from 'vitest';
import { DEFAULT_MATCHING_PREFERENCES } from './store';
import {
  autoRaidLabel,
  channelUrl,
  filtersChanged,
  letterAvatar,
  liveFor,
  removeEmoji,
  splitPatterns,
  timeAgo,
  viewerBound,
} from './rules';

describe('raid screen texts', () => {
  it.each([
    ['🎮 Gaming night 🔥', 'Gaming night'],
    ['👨‍👩‍👧', ''],
    ['☀️ Sunny', 'Sunny'],
    ['Press 1⃣ now', 'Press 1 now'],
    ['plain', 'plain'],
  ])('removes emoji from %j', (text, expected) => expect(removeEmoji(text)).toBe(expected));

  const now = Date.parse('2026-12-15T12:00:00Z');
  it.each([
    ['2026-12-12T11:00:00Z', '3d ago'],
    ['2026-12-15T07:00:00Z', '5h ago'],
    ['2026-12-15T11:48:30Z', '11m ago'],
    ['2026-12-15T11:59:30Z', 'Just now'],
  ])('%s was %s', (stamp, expected) => expect(timeAgo(stamp, now)).toBe(expected));

  it.each([
    ['2026-12-15T09:55:00Z', '2h 5m'],
    ['2026-12-15T11:15:20Z', '44m'],
    ['2026-12-15T10:00:00Z', '2h 0m'],
  ])('live since %s for %s', (startedAt, expected) => expect(liveFor(startedAt, now)).toBe(expected));

  it('splits a pattern field at commas, trimmed, without empty pieces', () => {
    expect(splitPatterns('a , b,, c')).toEqual(['a', 'b', 'c']);
    expect(splitPatterns(' , ')).toEqual([]);
  });

  it.each([
    ['', 'max', 10000],
    ['0', 'max', 10000],
    ['abc', 'max', 10000],
    ['', 'min', 0],
    ['0', 'min', 0],
    ['25abc', 'min', 25],
    ['-5', 'max', -5],
  ] as const)('reads viewer field %j (%s) as %d', (text, which, expected) => expect(viewerBound(text, which)).toBe(expected));

  it('reloads only for a change of what the search filters on', () => {
    const prefs = DEFAULT_MATCHING_PREFERENCES;
    expect(filtersChanged(prefs, { ...prefs, viewerMax: 500 })).toBe(true);
    expect(filtersChanged(prefs, { ...prefs, titleExcludePatterns: ['giveaway'] })).toBe(true);
    expect(filtersChanged(prefs, { ...prefs, titleExcludePatterns: [] })).toBe(false);
    expect(filtersChanged(prefs, { ...prefs, autoRaidOnEnd: true, selectedRaidTarget: '1' })).toBe(false);
  });

  it('encodes what goes into the addresses it makes', () => {
    expect(channelUrl('a/b?c')).toBe('https://www.twitch.tv/a%2Fb%3Fc');
    expect(letterAvatar('Ann & Bo', 'card')).toBe('https://ui-avatars.com/api/?name=Ann%20%26%20Bo&background=333&color=888');
    expect(letterAvatar('x', 'history')).toMatch(/&background=8b5cf6&color=fff$/);
  });

  it('shows the uptime beside the switch while the scheduler knows it', () => {
    expect(autoRaidLabel(null)).toBe('Auto-Raid');
    expect(autoRaidLabel({ isRunning: true, divedeUptimeHours: null })).toBe('Auto-Raid');
    expect(autoRaidLabel({ isRunning: false, divedeUptimeHours: 3 })).toBe('Auto-Raid');
    expect(autoRaidLabel({ isRunning: true, divedeUptimeHours: 10.25 })).toBe('Auto-Raid (10.3h / 47.5h)');
  });
});
