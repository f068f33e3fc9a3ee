// The audio mixer's arithmetic: meter decibels and segments, badge colours, fader positions,
// channel types and labels, and which entries a scene filter shows. Pure, so it is tested alone.
import type { OBSInput } from '../../stores/obsStore';

// The gain the store records after a fader move; the mixer shows it.
export { gainForVolume } from '../../stores/obsStore';

export type ChannelType = 'mic' | 'desktop' | 'other';

export interface MixerEntry {
  name: string;
  /** Percent, 0 to 100. */
  volume: number;
  /** Decibels, a whole number. */
  gain: number;
  muted: boolean;
  type: ChannelType;
  /** Meter position, 0 to 100. */
  level: number;
  /** Meter decibels, -60 to 0; absent until the first level poll. */
  dbValue?: number;
}

export const SEGMENT_COUNT = 14;
export const METER_FLOOR_DB = -60;

export const CHANNEL_COLOURS: Record<ChannelType, string> = {
  mic: '#22c55e',
  desktop: '#8b5cf6',
  other: '#6b7280',
};

/** The channels' hues for words: tones of them that read on the card in either theme. */
export const CHANNEL_TEXT_COLOURS: Record<ChannelType, string> = {
  mic: 'var(--color-success-text)',
  desktop: 'var(--color-violet-text)',
  other: 'var(--color-text-secondary)',
};

/** Where the fader should sit for a typical level: mic at 80 % of the track, desktop at 40 %. */
export const TARGET_MARKS: Partial<Record<ChannelType, { percent: number; label: string }>> = {
  mic: { percent: 80, label: '-5dB' },
  desktop: { percent: 40, label: '-15dB' },
};

export function channelType(name: string): ChannelType {
  const lower = name.toLowerCase();
  if (lower.includes('mic')) return 'mic';
  if (lower.includes('desktop') || lower.includes('audio')) return 'desktop';
  return 'other';
}

/** The strip's label: the input name without the words that every audio input carries. */
export function channelLabel(name: string): string {
  const stripped = name
    .replace(/\s*(audio|input|output|capture)\s*/gi, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return stripped || name;
}

/** Meter decibels of one entry from the raw linear level OBS reports, after its fader. */
export function meterDb(raw: number, muted: boolean, gain: number): number {
  const fader = muted ? 0 : Math.pow(10, gain / 20);
  const p = raw * fader;
  const db = p > 0.00001 ? 20 * Math.log10(p) : METER_FLOOR_DB;
  return Math.min(0, Math.max(METER_FLOOR_DB, db));
}

export function meterLevel(db: number): number {
  return ((db - METER_FLOOR_DB) / -METER_FLOOR_DB) * 100;
}

/** The entries with the levels of one poll (inputs missing from the map read as silence). */
export function applyLevels(entries: MixerEntry[], levels: Record<string, number>): MixerEntry[] {
  return entries.map((entry) => {
    const raw = typeof levels[entry.name] === 'number' ? levels[entry.name] : 0;
    const dbValue = meterDb(raw, entry.muted, entry.gain);
    return { ...entry, dbValue, level: meterLevel(dbValue) };
  });
}

/** The mixer's entries for the store's inputs, with the latest levels once there are some. */
export function mixerEntries(inputs: OBSInput[], levels: Record<string, number> | null): MixerEntry[] {
  const entries = inputs.map((input) => ({ ...input, type: channelType(input.name), level: 0 }));
  return levels ? applyLevels(entries, levels) : entries;
}

/** Segment i (0 at the bottom) is lit a little before the level reaches its top edge. */
export function segmentLit(index: number, level: number): boolean {
  return level >= ((index + 1) / SEGMENT_COUNT) * 100 - 7;
}

export function segmentColour(index: number): string {
  if (index >= 12) return '#ef4444';
  if (index >= 10) return '#fbbf24';
  return '#22c55e';
}

export function litSegments(level: number): number {
  let lit = 0;
  for (let i = 0; i < SEGMENT_COUNT; i++) if (segmentLit(i, level)) lit++;
  return lit;
}

export interface Badge {
  text: string;
  colour: string;
  background: string;
}

export function dbBadge(entry: Pick<MixerEntry, 'muted' | 'dbValue'>): Badge {
  const neutral = { colour: 'var(--color-text-secondary)', background: 'rgba(156, 163, 175, 0.15)' };
  if (entry.muted) return { text: 'MUTED', ...neutral };
  if (entry.dbValue === undefined) return { text: '--', ...neutral };
  const text = `${Math.round(entry.dbValue)}dB`;
  if (entry.dbValue > -6) return { text, colour: 'var(--color-error-text)', background: 'rgba(239, 68, 68, 0.2)' };
  if (entry.dbValue > -20) return { text, colour: 'var(--color-success-text)', background: 'rgba(34, 197, 94, 0.15)' };
  return { text, ...neutral };
}

/** The volume a press or drag at `y` pixels from the top of a track `height` pixels tall asks for. */
export function volumeAt(y: number, height: number): number {
  if (height <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((1 - y / height) * 100)));
}

/** The decibel field's text as a number, or null when it is not one. */
export function parseDbText(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/**
 * The entries a filter shows: all of them without a scene; with one, mic and desktop entries
 * always and the others only once that scene's items are known and list them.
 */
export function visibleEntries(
  entries: MixerEntry[],
  scene: string | null,
  sceneItems: Record<string, string[] | undefined>,
): MixerEntry[] {
  if (!scene) return entries;
  const items = sceneItems[scene];
  return entries.filter((e) => e.type !== 'other' || (items !== undefined && items.includes(e.name)));
}
