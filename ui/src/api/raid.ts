// Raids: the history of raids sent and received, the starred and excluded channels, the matching
// preferences, and the scored search for a channel to raid.
import { invoke } from '../bridge';

export interface RaidRecord {
  id: string;
  /** "outgoing" for a raid the streamer sent, "incoming" for one received. */
  raidType: string;
  /** The other channel. */
  userId: string;
  displayName: string;
  /** Empty when unknown. */
  profileImageUrl: string;
  viewerCount: number;
  /** RFC 3339, UTC. */
  timestamp: string;
}

/** Newest first, at most 100 of each. */
export interface RaidHistory {
  outgoing: RaidRecord[];
  incoming: RaidRecord[];
}

/** A channel in the starred or excluded list. */
export interface RaidDivedeerEntry {
  userId: string;
  displayName: string;
  login: string;
  profileImageUrl: string;
}

/** A channel stands in at most one of the two lists. */
export interface RaidPreferences {
  starred: RaidDivedeerEntry[];
  excluded: RaidDivedeerEntry[];
}

export interface RaidMatchingPreferences {
  requireSameLanguage: boolean;
  viewerMin: number;
  viewerMax: number;
  tagWeight: number;
  languageBonus: number;
  autoRaidOnEnd: boolean;
  excludedTagPatterns: string[];
  includedTagPatterns: string[];
  exclusionPenalty: number;
  followerWeight: number;
  followedWeight: number;
  reciprocityWeight: number;
  /** "mutual", "followers", "following" or "similar"; any text is kept. */
  priorityPreset: string;
  titleIncludePatterns: string[];
  titleExcludePatterns: string[];
  /** The user id of the preferred target, or null for none. */
  selectedRaidTarget: string | null;
  autoEndDivedeAfterRaid: boolean;
  /** Seconds after a raid before the stream is ended. */
  autoEndDelaySeconds: number;
}

export type RaidReason = 'followed' | 'follower' | 'mutual' | 'same_category' | 'starred';

/** One live channel to raid, scored; higher is better. */
export interface RaidCandidate {
  userId: string;
  displayName: string;
  login: string;
  /** Empty when unknown. */
  profileImageUrl: string;
  divedeTitle: string;
  gameName: string;
  viewerCount: number;
  /** The streamer's latest raid to the channel, null when never. */
  lastRaidedAt: string | null;
  /** How often the channel raided the streamer. */
  raidedYouCount: number;
  score: number;
  reason: RaidReason;
  tags: string[];
  startedAt: string | null;
}

/** What a raid to record carries; the back end adds its id and time. */
export type RaidToRecord = {
  userId: string;
  displayName: string;
  profileImageUrl: string;
  viewerCount: number;
  raidType: 'outgoing' | 'incoming';
};

/** Answers the new record's id. */
export const recordRaid = (raid: RaidToRecord) => invoke('record_raid', raid);
/** Takes a record back by its id; false when the history holds none with it. */
export const removeRaidRecord = (id: string) => invoke('remove_raid_record', { id });
export const getRaidHistory = () => invoke('get_raid_history');
export const getRaidPreferences = () => invoke('get_raid_preferences');
/** Each answers the lists as saved. */
export const starStreamer = (entry: RaidDivedeerEntry) => invoke('star_streamer', { entry });
export const unstarStreamer = (userId: string) => invoke('unstar_streamer', { userId });
export const excludeStreamer = (entry: RaidDivedeerEntry) => invoke('exclude_streamer', { entry });
export const unexcludeStreamer = (userId: string) => invoke('unexclude_streamer', { userId });
export const getMatchingPreferences = () => invoke('get_matching_preferences');
export const saveMatchingPrefs = (prefs: RaidMatchingPreferences) => invoke('save_matching_prefs', { prefs });
/** The live channels the streamer follows. */
export const getFollowedStreams = () => invoke('get_followed_streams');
/** At most 24, best first: followed channels, live followers and the streamer's category. */
export const getRaidCandidates = () => invoke('get_raid_candidates');

/** Of the auto-raid configuration only `enabled` does anything; the other two are kept as sent. */
export interface AutoRaidConfig {
  enabled: boolean;
  scheduleTime: string;
  preferCriteria: string;
}

export interface AutoRaidStatus {
  /** The configuration's switch. */
  enabled: boolean;
  isRunning: boolean;
  /** Null while stopped, offline or unknown. */
  divedeUptimeHours: number | null;
  /** Hours before 47.5 hours of uptime, never below 0; null exactly when the uptime is. */
  hoursUntilTrigger: number | null;
}

/** Starts a raid from the streamer's channel; fails with Twitch's refusal in a sentence. */
export const startRaid = (toBroadcasterId: string) => invoke('start_raid', { toBroadcasterId });
/** Withdraws the pending raid; also true when none is pending. */
export const cancelRaid = () => invoke('cancel_raid');
export const getAutoRaidConfig = () => invoke('get_auto_raid_config');
export const saveAutoRaidConfig = (config: AutoRaidConfig) => invoke('save_auto_raid_config', { config });
/** Nothing happens while it runs. */
export const startAutoRaidScheduler = () => invoke('start_auto_raid_scheduler');
export const stopAutoRaidScheduler = () => invoke('stop_auto_raid_scheduler');
export const isAutoRaidRunning = () => invoke('is_auto_raid_running');
export const getAutoRaidStatus = () => invoke('get_auto_raid_status');
