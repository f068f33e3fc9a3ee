// Pure rules of the Chat screen: its start values, how a line is shown, the counts and the trim.
import type { ChatMessage, ChatSettings } from '../../api/chat';

/** The screen's settings before the saved ones are read, and when they cannot be. */
export const DEFAULT_CHAT_SETTINGS: ChatSettings = {
  show_timestamps: true,
  show_badges: true,
  font_size: 14,
  max_messages: 100,
  overlay_theme: 'dark',
  overlay_opacity: 0,
  message_max_width: 300,
};

/** How many stored lines the screen shows when it opens. */
export const OPENING_LIMIT = 100;
export const COPIED_MS = 2000;
/** Closer than this to the bottom, the list keeps following the newest line. */
export const FOLLOW_DISTANCE_PX = 50;
/** Every bubble-settings save sends this many bubbles at once; the screen offers no choice. */
export const BUBBLES_VISIBLE = 3;
export const BUBBLE_LINES_FULL = 10;
export const DEFAULT_BUBBLE_SECONDS = 8;
export const DEFAULT_BUBBLE_LINES = 2;

export const TWITCH_COLOR = '#9146FF';
export const YOUTUBE_COLOR = '#FF0000';

/** The bar beside a line: Twitch's purple, any other platform YouTube's red. */
export function platformColor(platform: string): string {
  return platform === 'twitch' ? TWITCH_COLOR : YOUTUBE_COLOR;
}

// Making a formatter is the dear part of formatting a time (it resolves the locale's data each
// time), so each locale gets one, made on first use; the system's locale is kept under ''.
const timeFormats = new Map<string, Intl.DateTimeFormat>();

function timeFormat(locale: string | undefined): Intl.DateTimeFormat {
  const key = locale ?? '';
  let format = timeFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
    timeFormats.set(key, format);
  }
  return format;
}

/** The local time of day, two-digit hour and minute in the system's format; nothing for a bad stamp. */
export function timeOfDay(timestamp: string, locale?: string): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return '';
  return timeFormat(locale).format(date);
}

/** Distinct user names, case-sensitive. */
export function chatterCount(messages: readonly ChatMessage[]): number {
  return new Set(messages.map((m) => m.username)).size;
}

/** The list with `lines` added at its end, keeping only the newest `max`. */
export function appendTrimmed(
  messages: readonly ChatMessage[],
  lines: ChatMessage | readonly ChatMessage[],
  max: number,
): ChatMessage[] {
  const next = messages.concat(lines);
  return next.length > max ? next.slice(next.length - max) : next;
}

export function bubbleLinesLabel(lines: number): string {
  return lines >= BUBBLE_LINES_FULL ? 'Full' : String(lines);
}

/** A saved bubble value, or its default when it is zero or missing. */
export function orDefault(value: number | null | undefined, fallback: number): number {
  return value ? value : fallback;
}

export interface YouTubePillInput {
  connected: boolean;
  connecting: boolean;
  /** Why the connected chat gives no lines (YouTube says it ended, say). */
  error?: string | null;
  apiKey: string;
}

/** The YouTube row of the Connections card: its pill text and its look. */
export function youtubePill(s: YouTubePillInput): { text: string; tone: 'on' | 'busy' | 'off' } {
  if (s.connected && s.error) return { text: 'No chat', tone: 'off' };
  if (s.connected) return { text: 'Active', tone: 'on' };
  if (s.connecting) return { text: 'Connecting...', tone: 'busy' };
  return { text: s.apiKey ? 'Ready' : 'Not setup', tone: 'off' };
}

/** The scrolled list is close enough to its bottom to keep following the newest line. */
export function nearBottom(el: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE_PX;
}
