// The Timeline screen's rules: time formats, the section bar's geometry, the section dialog's
// defaults and clamps, and the overlay themes it offers.
import type { TimelineConfig, TimelineSection, TimelineTheme } from '../../api/timeline';

export const POLL_MS = 1000;
export const CONFIRM_MS = 3000;
export const COPIED_MS = 1500;
/** The overlay server's timeline page. */
export const OVERLAY_PATH = '/timeline';

export const SECTION_PALETTE = [
  '#8b5cf6',
  '#06b6d4',
  '#10b981',
  '#f59e0b',
  '#ef4444',
  '#ec4899',
  '#3b82f6',
  '#6366f1',
  '#14b8a6',
  '#84cc16',
  '#f97316',
  '#a855f7',
];

export const THEMES: readonly { value: TimelineTheme; label: string; description: string }[] = [
  { value: 'modern', label: 'Modern', description: 'Sleek progress bar with gradient' },
  { value: 'minimal', label: 'Minimal', description: 'Simple thin line' },
  { value: 'detailed', label: 'Detailed', description: 'Full breakdown with labels' },
  { value: 'neon', label: 'Neon', description: 'Glowing cyberpunk style' },
  { value: 'light', label: 'Light', description: 'Clean white theme' },
  { value: 'gradient', label: 'Gradient', description: 'Animated colorful wave' },
  { value: 'graph', label: 'Graph', description: 'Line graph with nodes' },
  { value: 'glass', label: 'Glass', description: 'Frosted glass effect' },
  { value: 'ruler', label: 'Ruler', description: 'Line with segment ticks' },
];

const two = (n: number) => String(n).padStart(2, '0');

/** H:MM:SS from an hour up, else M:SS. */
export function formatClock(total: number): string {
  const s = Math.max(0, Math.floor(total));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  return hours > 0 ? `${hours}:${two(minutes)}:${two(s % 60)}` : `${minutes}:${two(s % 60)}`;
}

export const formatHoursMinutes = (minutes: number) => `${Math.floor(minutes / 60)}h ${minutes % 60}m`;

/** A block's left edge and width in percent of the bar. */
export function blockGeometry(section: TimelineSection, total: number): { left: number; width: number } {
  const left = Math.min((section.start_minutes / total) * 100, 100);
  return { left, width: Math.min((section.duration_minutes / total) * 100, 100 - left) };
}

export const exceeds = (section: TimelineSection, total: number) => section.start_minutes + section.duration_minutes > total;

/** The total duration field: a whole number; unparsable or 0 gives 60. */
export function totalFromField(text: string): number {
  const n = parseInt(text, 10);
  return Number.isNaN(n) || n <= 0 ? 60 : n;
}

export interface SectionFields {
  key: string;
  subkey: string;
  start: number;
  duration: number;
  color: string;
}

/** The Add Section dialog's fields: after the last section, half an hour, the palette's next colour. */
export function newSectionFields(config: TimelineConfig): SectionFields {
  const last = config.sections[config.sections.length - 1];
  return {
    key: '',
    subkey: '',
    start: last ? last.start_minutes + last.duration_minutes : 0,
    duration: 30,
    color: SECTION_PALETTE[config.sections.length % SECTION_PALETTE.length],
  };
}

const clamp = (n: number, low: number, high: number) => Math.min(Math.max(n, low), Math.max(high, low));

/** A typed start: clamped to the plan, the duration shrunk to what is left after it. */
export function withStart(f: SectionFields, text: string, total: number): SectionFields {
  const parsed = parseInt(text, 10);
  const start = clamp(Number.isNaN(parsed) ? 0 : parsed, 0, total - 1);
  return { ...f, start, duration: Math.min(f.duration, Math.max(total - start, 0)) };
}

/** A typed duration: at least a minute, at most what is left after the start. */
export function withDuration(f: SectionFields, text: string, total: number): SectionFields {
  const parsed = parseInt(text, 10);
  return { ...f, duration: clamp(Number.isNaN(parsed) ? 1 : parsed, 1, total - f.start) };
}
