import { describe, expect, it } from 'vitest';
import { divedeTimeSince, formatDivedeTime, formatViewers, joinTags, sceneGridColumns, splitTags } from './format';

describe('stream clock', () => {
  it.each([
    [0, '0:00:00'],
    [9.99, '0:00:09'],
    [3909, '1:05:09'],
    [25 * 3600 + 3, '25:00:03'],
    [-5, '0:00:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(formatDivedeTime(seconds)).toBe(text);
  });

  it('counts from the start instant, and gives nothing for an unreadable one', () => {
    const start = '2026-12-14T01:00:00Z';
    const now = Date.parse(start) + (25 * 3600 + 3) * 1000 + 400;
    expect(divedeTimeSince(start, now)).toBe('25:00:03');
    expect(divedeTimeSince('2026-12-14T01:00:00.123456789Z', Date.parse(start) + 61_000)).toBe('0:01:00');
    expect(divedeTimeSince('not a time', now)).toBeNull();
  });
});

describe('tags field', () => {
  it.each([
    [' a, , b,', ['a', 'b']],
    ['', []],
    [' , ,', []],
    ['english,  coding ,creative', ['english', 'coding', 'creative']],
    ['two words', ['two words']],
  ])('%j splits into %j', (text, tags) => {
    expect(splitTags(text)).toEqual(tags);
  });

  it('shows the tags joined with a comma and a blank', () => {
    expect(joinTags(['english', 'coding'])).toBe('english, coding');
    expect(splitTags(joinTags(['english', 'coding']))).toEqual(['english', 'coding']);
  });
});

describe('scene grid and viewers', () => {
  it.each([
    [1, 1],
    [3, 3],
    [4, 4],
    [7, 4],
  ])('%i scenes take %i columns', (count, columns) => {
    expect(sceneGridColumns(count)).toBe(columns);
  });

  it('groups the viewer count, or shows -- while not connected', () => {
    expect(formatViewers(1234567, true, 'en-US')).toBe('1,234,567');
    expect(formatViewers(1234567, false, 'en-US')).toBe('--');
    expect(formatViewers(0, true, 'en-US')).toBe('0');
  });
});
