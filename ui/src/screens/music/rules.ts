// How the Music Queue screen writes lengths and ages.

/** "3:07": minutes unpadded, two-digit seconds. */
export function formatDuration(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** "3:07" from milliseconds, whole seconds. */
export const formatMs = (ms: number) => formatDuration(Math.floor(ms / 1000));

/** "5m ago", "3h ago", "2d ago" since the RFC 3339 time `at`, in whole units. */
export function ageOf(at: string, now: number = Date.now()): string {
  const minutes = Math.max(0, Math.floor((now - Date.parse(at)) / 60_000));
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
