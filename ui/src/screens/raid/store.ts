import { create } from 'zustand';
import * as obs from '../../api/obs';
import * as api from '../../api/raid';
import type {
  AutoRaidConfig,
  AutoRaidStatus,
  RaidCandidate,
  RaidDivedeerEntry,
  RaidHistory,
  RaidMatchingPreferences,
  RaidPreferences,
} from '../../api/raid';
import { errorText } from '../../stores/messageStore';
import { DEFAULT_AUTO_END_MS, filtersChanged } from './rules';

// The raid store: everything the Smart Raid screen shows, for the whole page. It outlives the
// screen, so a visit finds what the last one loaded, and a raid started here stays known (and
// its stream's auto-end stays due) while the streamer looks at another screen.

export interface RaidState {
  candidates: RaidCandidate[];
  history: RaidHistory;
  autoRaidConfig: AutoRaidConfig;
  autoRaidStatus: AutoRaidStatus | null;
  raidPreferences: RaidPreferences;
  matchingPreferences: RaidMatchingPreferences;
  loadingCandidates: boolean;
  loadingHistory: boolean;
  /** A raid started from this page whose countdown runs. */
  raiding: boolean;
  /** The user id of the channel being raided. */
  raidingTarget: string | null;
  /** The id of the history record added for that raid, taken back when the raid is cancelled. */
  raidRecord: string | null;
  /** The error banner's text. */
  error: string | null;

  loadCandidates(): Promise<void>;
  loadHistory(): Promise<void>;
  loadAutoRaidConfig(): Promise<void>;
  saveAutoRaidConfig(config: AutoRaidConfig): Promise<void>;
  startAutoRaidScheduler(): Promise<void>;
  stopAutoRaidScheduler(): Promise<void>;
  loadAutoRaidStatus(): Promise<void>;
  loadRaidPreferences(): Promise<void>;
  loadMatchingPreferences(): Promise<void>;
  saveMatchingPreferences(prefs: RaidMatchingPreferences): Promise<void>;
  starDivedeer(candidate: RaidCandidate): Promise<void>;
  unstarDivedeer(userId: string): Promise<void>;
  excludeDivedeer(candidate: RaidCandidate): Promise<void>;
  unexcludeDivedeer(userId: string): Promise<void>;
  /** The new record's id, or undefined when it was not recorded. */
  recordRaid(candidate: RaidCandidate, raidType: 'outgoing' | 'incoming', viewerCount: number): Promise<string | undefined>;
  /** True once Twitch took the raid. */
  startRaid(candidate: RaidCandidate): Promise<boolean>;
  cancelRaid(): Promise<void>;
  clearRaidingState(): void;
}

export const DEFAULT_MATCHING_PREFERENCES: RaidMatchingPreferences = {
  requireSameLanguage: false,
  viewerMin: 10,
  viewerMax: 10000,
  tagWeight: 10,
  languageBonus: 30,
  autoRaidOnEnd: false,
  excludedTagPatterns: [],
  includedTagPatterns: [],
  exclusionPenalty: 25,
  followerWeight: 15,
  followedWeight: 20,
  reciprocityWeight: 20,
  priorityPreset: 'mutual',
  titleIncludePatterns: [],
  titleExcludePatterns: [],
  selectedRaidTarget: null,
  autoEndDivedeAfterRaid: false,
  autoEndDelaySeconds: 5,
};

/** The store's values before anything is loaded. */
export const INITIAL_RAID_STATE = {
  candidates: [] as RaidCandidate[],
  history: { outgoing: [], incoming: [] } as RaidHistory,
  autoRaidConfig: { enabled: false, scheduleTime: '03:00', preferCriteria: 'recent_raiders' } as AutoRaidConfig,
  autoRaidStatus: null as AutoRaidStatus | null,
  raidPreferences: { starred: [], excluded: [] } as RaidPreferences,
  matchingPreferences: DEFAULT_MATCHING_PREFERENCES,
  loadingCandidates: false,
  loadingHistory: false,
  raiding: false,
  raidingTarget: null as string | null,
  raidRecord: null as string | null,
  error: null as string | null,
};

const entryOf = (c: RaidCandidate): RaidDivedeerEntry => ({
  userId: c.userId,
  displayName: c.displayName,
  login: c.login,
  profileImageUrl: c.profileImageUrl,
});

// A failure the streamer is not shown: the console only, the store as it was.
async function quietly<T>(what: string, call: () => Promise<T>): Promise<T | undefined> {
  try {
    return await call();
  } catch (e) {
    console.error(`Failed to ${what}:`, e);
    return undefined;
  }
}

// The stream's end after a raid, while it is due. Only one is: a new raid's replaces it.
let autoEnd: ReturnType<typeof setTimeout> | undefined;

function withdrawAutoEnd() {
  clearTimeout(autoEnd);
  autoEnd = undefined;
}

// Ends the stream unless it has already ended: toggling an idle stream would start one.
async function endDivede() {
  try {
    const status = await obs.getDivedeStatus();
    if (!status.is_streaming) {
      console.log('[Raid] Divede already offline, nothing to stop');
      return;
    }
    await obs.toggleDivede();
    console.log('[Raid] Divede stopped via OBS');
  } catch (e) {
    console.error('[Raid] Failed to stop OBS stream:', e);
  }
}

function scheduleAutoEnd(prefs: RaidMatchingPreferences) {
  if (!prefs.autoEndDivedeAfterRaid) return;
  const ms = prefs.autoEndDelaySeconds ? prefs.autoEndDelaySeconds * 1000 : DEFAULT_AUTO_END_MS;
  console.log(`[Raid] Auto-ending stream in ${ms}ms`);
  withdrawAutoEnd();
  autoEnd = setTimeout(() => {
    autoEnd = undefined;
    void endDivede();
  }, ms);
}

export const useRaidStore = create<RaidState>()((set, get) => ({
  ...INITIAL_RAID_STATE,

  async loadCandidates() {
    set({ loadingCandidates: true, error: null });
    try {
      set({ candidates: await api.getRaidCandidates() });
    } catch (e) {
      set({ error: errorText(e) });
    } finally {
      set({ loadingCandidates: false });
    }
  },

  async loadHistory() {
    set({ loadingHistory: true });
    const history = await quietly('load raid history', api.getRaidHistory);
    set({ loadingHistory: false, ...(history && { history }) });
  },

  async loadAutoRaidConfig() {
    const config = await quietly('load auto-raid config', api.getAutoRaidConfig);
    if (config) set({ autoRaidConfig: config });
  },

  async saveAutoRaidConfig(config) {
    const saved = await quietly('save auto-raid config', async () => (await api.saveAutoRaidConfig(config), true));
    if (saved) set({ autoRaidConfig: config });
  },

  async startAutoRaidScheduler() {
    await quietly('start auto-raid scheduler', api.startAutoRaidScheduler);
    await get().loadAutoRaidStatus();
  },

  async stopAutoRaidScheduler() {
    await quietly('stop auto-raid scheduler', api.stopAutoRaidScheduler);
    await get().loadAutoRaidStatus();
  },

  async loadAutoRaidStatus() {
    const status = await quietly('load auto-raid status', api.getAutoRaidStatus);
    if (status) set({ autoRaidStatus: status });
  },

  async loadRaidPreferences() {
    const lists = await quietly('load raid preferences', api.getRaidPreferences);
    if (lists) set({ raidPreferences: lists });
  },

  async loadMatchingPreferences() {
    const prefs = await quietly('load matching preferences', api.getMatchingPreferences);
    if (prefs) set({ matchingPreferences: prefs });
  },

  async saveMatchingPreferences(prefs) {
    const saved = await quietly('save matching preferences', async () => (await api.saveMatchingPrefs(prefs), true));
    if (!saved) return;
    const before = get().matchingPreferences;
    set({ matchingPreferences: prefs });
    if (filtersChanged(before, prefs)) await get().loadCandidates();
  },

  async starDivedeer(candidate) {
    const lists = await quietly('star streamer', () => api.starStreamer(entryOf(candidate)));
    if (lists) set({ raidPreferences: lists });
  },

  async unstarDivedeer(userId) {
    const lists = await quietly('unstar streamer', () => api.unstarStreamer(userId));
    if (lists) set({ raidPreferences: lists });
  },

  async excludeDivedeer(candidate) {
    const lists = await quietly('exclude streamer', () => api.excludeStreamer(entryOf(candidate)));
    if (!lists) return;
    set((s) => ({ raidPreferences: lists, candidates: s.candidates.filter((c) => c.userId !== candidate.userId) }));
  },

  async unexcludeDivedeer(userId) {
    const lists = await quietly('unexclude streamer', () => api.unexcludeStreamer(userId));
    if (!lists) return;
    set({ raidPreferences: lists });
    await get().loadCandidates();
  },

  async recordRaid(candidate, raidType, viewerCount) {
    const recorded = await quietly('record raid', () =>
      api.recordRaid({
        userId: candidate.userId,
        displayName: candidate.displayName,
        profileImageUrl: candidate.profileImageUrl,
        viewerCount,
        raidType,
      }),
    );
    if (recorded !== undefined) await get().loadHistory();
    return recorded;
  },

  async startRaid(candidate) {
    set({ raiding: true, raidingTarget: candidate.userId, raidRecord: null, error: null });
    try {
      await api.startRaid(candidate.userId);
    } catch (e) {
      // The stream of an earlier raid stays on: this one did not go out.
      withdrawAutoEnd();
      set({ error: errorText(e), raiding: false, raidingTarget: null });
      return false;
    }
    const record = await get().recordRaid(candidate, 'outgoing', candidate.viewerCount);
    set({ raidRecord: record ?? null });
    scheduleAutoEnd(get().matchingPreferences);
    return true;
  },

  async cancelRaid() {
    // A cancelled raid must not end the stream, whatever Twitch answers.
    withdrawAutoEnd();
    const cancelled = await quietly('cancel raid', api.cancelRaid);
    if (cancelled === undefined) return;
    // The raid never went out: its outgoing record goes from the history again.
    const record = get().raidRecord;
    set({ raiding: false, raidingTarget: null, raidRecord: null });
    if (!record) return;
    const removed = await quietly('take back the raid record', () => api.removeRaidRecord(record));
    if (removed !== undefined) await get().loadHistory();
  },

  clearRaidingState() {
    // The countdown is over: the raid went out, and its record stays.
    set({ raiding: false, raidingTarget: null, raidRecord: null });
  },
}));

/** For tests: the store as before anything was loaded, with no auto-end due. */
export function resetRaidStore() {
  withdrawAutoEnd();
  useRaidStore.setState(INITIAL_RAID_STATE);
}
