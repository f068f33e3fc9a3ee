// The Dashboard's pure pieces: the stream clock, the tags field, the scene grid and the viewer
// count, kept apart from the screen so they can be checked without rendering it.

export const NO_DIVEDE_TIME = '--:--:--';

/** Whole seconds as "H:MM:SS"; hours are not padded and may pass 23. */
export function formatDivedeTime(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(totalSeconds));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return `${h}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
}

/** The stream clock at `nowMs` for a stream that started at `startedAt` (RFC 3339). */
export function divedeTimeSince(startedAt: string, nowMs: number): string | null {
  const start = Date.parse(startedAt);
  if (Number.isNaN(start)) return null;
  return formatDivedeTime((nowMs - start) / 1000);
}

/** The tags field's text as the list the channel update takes: split at commas, trimmed, no empties. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag.length > 0);
}

/** The tags as the field shows them. */
export function joinTags(tags: string[]): string {
  return tags.join(', ');
}

/** One column per scene, at most four. */
export function sceneGridColumns(sceneCount: number): number {
  return Math.max(1, Math.min(sceneCount, 4));
}

/** The viewer count with the locale's digit grouping, or "--" while Twitch is not connected. */
export function formatViewers(count: number, connected: boolean, locale?: string): string {
  return connected ? count.toLocaleString(locale) : '--';
}

/** Category searches start at this many characters. */
export const MIN_CATEGORY_QUERY = 2;
