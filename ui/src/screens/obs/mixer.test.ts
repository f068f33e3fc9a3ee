import { describe, expect, it } from 'vitest';
import {
  applyLevels,
  channelLabel,
  channelType,
  dbBadge,
  gainForVolume,
  litSegments,
  meterDb,
  meterLevel,
  parseDbText,
  segmentColour,
  segmentLit,
  visibleEntries,
  volumeAt,
  type MixerEntry,
} from './mixer';

const entry = (over: Partial<MixerEntry>): MixerEntry => ({
  name: 'Mic/Aux',
  volume: 100,
  gain: 0,
  muted: false,
  type: 'mic',
  level: 0,
  ...over,
});

describe('meter', () => {
  it.each([
    // raw, muted, gain, dB, level, lit segments
    [1.0, false, 0, 0, 100, 14],
    [0.5011872336, false, 0, -6, 90, 13],
    [0.1, false, 0, -20, 66.667, 10],
    [1.0, false, -6, -6, 90, 13],
    [4.0, false, 0, 0, 100, 14],
    [1.0, true, 0, -60, 0, 0],
    [0, false, 0, -60, 0, 0],
    [0.000001, false, 0, -60, 0, 0],
  ])('raw %s muted %s gain %s reads %s dB', (raw, muted, gain, db, level, lit) => {
    const value = meterDb(raw, muted, gain);
    expect(value).toBeCloseTo(db, 3);
    expect(meterLevel(value)).toBeCloseTo(level, 2);
    expect(litSegments(meterLevel(value))).toBe(lit);
  });

  it('colours the top two segments red and the two below them amber', () => {
    expect([0, 9, 10, 11, 12, 13].map(segmentColour)).toEqual(['#22c55e', '#22c55e', '#fbbf24', '#fbbf24', '#ef4444', '#ef4444']);
    // At -6 dB the top lit segment is the first red one.
    expect(segmentLit(12, 90)).toBe(true);
    expect(segmentLit(13, 90)).toBe(false);
  });

  it('reads an input missing from the levels map as silence', () => {
    const [mic, other] = applyLevels([entry({}), entry({ name: 'Browser', type: 'other' })], { 'Mic/Aux': 1 });
    expect(mic.dbValue).toBe(0);
    expect(mic.level).toBe(100);
    expect(other.dbValue).toBe(-60);
    expect(other.level).toBe(0);
  });

  it('picks the badge from the mute flag and the meter', () => {
    expect(dbBadge({ muted: true, dbValue: -3 }).text).toBe('MUTED');
    expect(dbBadge({ muted: false }).text).toBe('--');
    expect(dbBadge({ muted: false, dbValue: -3.4 })).toMatchObject({ text: '-3dB', colour: 'var(--color-error-text)' });
    expect(dbBadge({ muted: false, dbValue: -12 })).toMatchObject({ text: '-12dB', colour: 'var(--color-success-text)' });
    expect(dbBadge({ muted: false, dbValue: -20 }).colour).toBe('var(--color-text-secondary)');
  });
});

describe('fader and decibel field', () => {
  it.each([
    [0, 200, 100],
    [200, 200, 0],
    [250, 200, 0],
    [-10, 200, 100],
    [50, 200, 75],
  ])('a press at %s of %s pixels asks for %s %%', (y, height, volume) => {
    expect(volumeAt(y, height)).toBe(volume);
  });

  it.each([
    [0, -100],
    [100, 0],
    [50, -6],
    [1, -40],
  ])('volume %s %% shows %s dB', (volume, gain) => expect(gainForVolume(volume)).toBe(gain));

  it('accepts only numbers in the decibel field', () => {
    expect(parseDbText(' -12.5 ')).toBe(-12.5);
    expect(parseDbText('3')).toBe(3);
    expect(parseDbText('')).toBeNull();
    expect(parseDbText('loud')).toBeNull();
    expect(parseDbText('12dB')).toBeNull();
  });
});

describe('channels', () => {
  it.each([
    ['Mic/Aux', 'mic', 'Mic/Aux'],
    ['Desktop Audio', 'desktop', 'Desktop'],
    ['Game Audio Capture', 'desktop', 'Game'],
    ['Music Input', 'other', 'Music'],
    ['Browser', 'other', 'Browser'],
  ])('%s is a %s strip labelled %s', (name, type, label) => {
    expect(channelType(name)).toBe(type);
    expect(channelLabel(name)).toBe(label);
  });

  it('filters by scene once the scene items are known', () => {
    const entries = [
      entry({ name: 'Mic/Aux', type: 'mic' }),
      entry({ name: 'Desktop Audio', type: 'desktop' }),
      entry({ name: 'Browser', type: 'other' }),
      entry({ name: 'Media', type: 'other' }),
    ];
    const names = (list: MixerEntry[]) => list.map((e) => e.name);
    expect(names(visibleEntries(entries, null, {}))).toEqual(['Mic/Aux', 'Desktop Audio', 'Browser', 'Media']);
    expect(names(visibleEntries(entries, 'Main', {}))).toEqual(['Mic/Aux', 'Desktop Audio']);
    expect(names(visibleEntries(entries, 'Main', { Main: ['Media', 'Camera'] }))).toEqual(['Mic/Aux', 'Desktop Audio', 'Media']);
  });
});
