// The Smart Raid screen's texts and small decisions, apart from React so they are tested alone.
import type { RaidCandidate, RaidMatchingPreferences } from '../../api/raid';

/** Twitch's channel pages; "View channel" opens nothing else. */
export const CHANNEL_SITE = 'https://www.twitch.tv/';
/** A public service that draws a name's initials, for channels without a profile image. */
export const AVATAR_SERVICE = 'https://ui-avatars.com';

/** How long the raid banner counts down after a start, in seconds. */
export const RAID_COUNTDOWN_SECONDS = 90;
export const CANDIDATE_REFRESH_MS = 120_000;
export const STATUS_REFRESH_MS = 30_000;
/** The auto-end's wait when the preferences give none. */
export const DEFAULT_AUTO_END_MS = 5000;
export const TRIGGER_HOURS = 47.5;

/** The text the 409 refusal carries, beside which a cancel is offered. */
export const RAID_IN_PROGRESS = 'already have a raid';

export const channelUrl = (login: string) => CHANNEL_SITE + encodeURIComponent(login);

export function letterAvatar(name: string, colours: 'card' | 'history'): string {
  const look = colours === 'card' ? 'background=333&color=888' : 'background=8b5cf6&color=fff';
  return `${AVATAR_SERVICE}/api/?name=${encodeURIComponent(name)}&${look}`;
}

// Joiners, keycap marks and variation selectors stand alone in the class on purpose: each is
// removed wherever it is, not only inside the sequence it belongs to.
const EMOJI =
  // eslint-disable-next-line no-misleading-character-class
  /[\u{1F300}-\u{1F9FF}\u{2600}-\u{26FF}\u{2700}-\u{27BF}\u{1F000}-\u{1F02F}\u{1F0A0}-\u{1F0FF}\u{1F100}-\u{1F64F}\u{1F680}-\u{1F6FF}\u{1FA00}-\u{1FA6F}\u{1FA70}-\u{1FAFF}\u{FE00}-\u{FE0F}\u{E0020}-\u{E007F}\u{200D}\u{20E3}]/gu;

/** The text without emoji (and their joiners and variation marks), trimmed. */
export const removeEmoji = (text: string) => text.replace(EMOJI, '').trim();

/** "3d ago", "5h ago", "12m ago" or "Just now". */
export function timeAgo(timestamp: string, now: number = Date.now()): string {
  const minutes = Math.floor((now - Date.parse(timestamp)) / 60_000);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days > 0) return `${days}d ago`;
  if (hours > 0) return `${hours}h ago`;
  if (minutes > 0) return `${minutes}m ago`;
  return 'Just now';
}

/** "2h 5m" or "45m" since the stream started. */
export function liveFor(startedAt: string, now: number = Date.now()): string {
  const minutes = Math.floor((now - Date.parse(startedAt)) / 60_000);
  const hours = Math.floor(minutes / 60);
  return hours > 0 ? `${hours}h ${minutes % 60}m` : `${minutes % 60}m`;
}

/** A pattern field's text as its list: split at commas, trimmed, empty pieces dropped. */
export const splitPatterns = (text: string) =>
  text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');

export const joinPatterns = (patterns: string[]) => patterns.join(', ');

/**
 * A viewer field's text as its number: the leading digits (a sign included, which the back end
 * refuses); no number, or 0, gives the field's default.
 */
export function viewerBound(text: string, which: 'min' | 'max'): number {
  const n = parseInt(text, 10);
  if (Number.isNaN(n) || n === 0) return which === 'min' ? 0 : 10000;
  return n;
}

/** Whether a change of the preferences changes which candidates the search finds. */
export function filtersChanged(before: RaidMatchingPreferences, after: RaidMatchingPreferences): boolean {
  const plain = ['viewerMin', 'viewerMax', 'requireSameLanguage', 'priorityPreset'] as const;
  const lists = ['includedTagPatterns', 'excludedTagPatterns', 'titleIncludePatterns', 'titleExcludePatterns'] as const;
  return (
    plain.some((key) => before[key] !== after[key]) ||
    lists.some((key) => JSON.stringify(before[key]) !== JSON.stringify(after[key]))
  );
}

export type LiveFilter = 'all' | 'following' | 'followers' | 'similar';

export const LIVE_FILTERS: { id: LiveFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'following', label: 'Following' },
  { id: 'followers', label: 'Followers' },
  { id: 'similar', label: 'Similar' },
];

export function passesFilter(candidate: RaidCandidate, filter: LiveFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'following':
      return candidate.reason === 'followed' || candidate.reason === 'mutual';
    case 'followers':
      return candidate.reason === 'follower';
    case 'similar':
      return candidate.reason === 'same_category';
  }
}

const REASONS: Record<string, { label: string; colour: string }> = {
  // The reasons' hues, in tones that read on the cards of either theme (raid.css).
  followed: { label: 'Following', colour: 'var(--color-accent-text)' },
  follower: { label: 'Follows You', colour: 'var(--raid-follower)' },
  mutual: { label: 'Mutual', colour: 'var(--raid-mutual)' },
  viewer_streams: { label: 'Viewer', colour: 'var(--raid-viewer)' },
  similar_category: { label: 'Similar', colour: 'var(--raid-similar)' },
  same_category: { label: 'Same Category', colour: 'var(--color-text-secondary)' },
  raided_you: { label: 'Raided You', colour: 'var(--raid-raided)' },
};

export const reasonLook = (reason: string) => REASONS[reason] ?? { label: reason, colour: 'var(--color-text-subtle)' };

/** The auto-raid pill's text: the uptime while the scheduler runs and knows it. */
export function autoRaidLabel(status: { isRunning: boolean; divedeUptimeHours: number | null } | null): string {
  if (!status?.isRunning || status.divedeUptimeHours === null) return 'Auto-Raid';
  return `Auto-Raid (${status.divedeUptimeHours.toFixed(1)}h / ${TRIGGER_HOURS}h)`;
}
