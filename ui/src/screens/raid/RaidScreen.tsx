// The Smart Raid screen: scored raid targets, the raid with its countdown, the starred and
// excluded channels, the raid history, the matching preferences and the auto-raid switch.
import { useEffect, useRef, useState } from 'react';
import { RefreshCw, Rocket, Settings2 } from 'lucide-react';
import { usePolling } from '../../hooks/usePolling';
import Switch from '../lights/Switch';
import CandidateCard from './CandidateCard';
import HistoryCard from './HistoryCard';
import PreferencesDialog from './PreferencesDialog';
import StreamerList from './StreamerList';
import {
  autoRaidLabel,
  CANDIDATE_REFRESH_MS,
  LIVE_FILTERS,
  passesFilter,
  RAID_COUNTDOWN_SECONDS,
  RAID_IN_PROGRESS,
  STATUS_REFRESH_MS,
  type LiveFilter,
} from './rules';
import { useRaidStore } from './store';
import './raid.css';

type Tab = 'live' | 'starred' | 'excluded';

export default function RaidScreen() {
  const candidates = useRaidStore((s) => s.candidates);
  const loadingCandidates = useRaidStore((s) => s.loadingCandidates);
  const autoRaidStatus = useRaidStore((s) => s.autoRaidStatus);
  const lists = useRaidStore((s) => s.raidPreferences);
  const prefs = useRaidStore((s) => s.matchingPreferences);
  const raiding = useRaidStore((s) => s.raiding);
  const raidingTarget = useRaidStore((s) => s.raidingTarget);
  const error = useRaidStore((s) => s.error);

  const [tab, setTab] = useState<Tab>('live');
  const [filter, setFilter] = useState<LiveFilter>('all');
  const [prefsOpen, setPrefsOpen] = useState(false);
  const [countdown, setCountdown] = useState<number | null>(null);
  // The interval reads the count here, so a cancel's reset reaches it before its next tick.
  const counting = useRef<number | null>(null);

  useEffect(() => {
    const s = useRaidStore.getState();
    // Decided on what the store held when the screen was shown, before any load answers: a
    // scheduler switched on earlier that is found stopped is started again.
    const status = s.autoRaidStatus;
    const restart = s.autoRaidConfig.enabled && status !== null && !status.isRunning && status.enabled !== false;
    void s.loadCandidates();
    void s.loadHistory();
    void s.loadAutoRaidConfig();
    void s.loadAutoRaidStatus();
    void s.loadRaidPreferences();
    void s.loadMatchingPreferences();
    if (restart) void s.startAutoRaidScheduler();
  }, []);

  usePolling(() => useRaidStore.getState().loadCandidates(), CANDIDATE_REFRESH_MS, {
    active: tab === 'live',
    immediate: false,
  });
  usePolling(() => useRaidStore.getState().loadAutoRaidStatus(), STATUS_REFRESH_MS, {
    active: autoRaidStatus?.isRunning === true,
    immediate: false,
  });

  // A preferred target that is no longer among the candidates is forgotten.
  useEffect(() => {
    const target = prefs.selectedRaidTarget;
    if (target && candidates.length > 0 && !candidates.some((c) => c.userId === target))
      void useRaidStore.getState().saveMatchingPreferences({ ...prefs, selectedRaidTarget: null });
  }, [candidates, prefs]);

  useEffect(() => {
    if (!raiding || !raidingTarget) return;
    counting.current = RAID_COUNTDOWN_SECONDS;
    setCountdown(RAID_COUNTDOWN_SECONDS);
    const timer = setInterval(() => {
      const left = counting.current;
      if (left === null || left - 1 < 1) {
        clearInterval(timer);
        counting.current = null;
        setCountdown(null);
        useRaidStore.getState().clearRaidingState();
        return;
      }
      counting.current = left - 1;
      setCountdown(left - 1);
    }, 1000);
    return () => clearInterval(timer);
  }, [raiding, raidingTarget]);

  const cancelRaid = async () => {
    await useRaidStore.getState().cancelRaid();
    counting.current = null;
    setCountdown(null);
  };

  const switchAutoRaid = async (on: boolean) => {
    const s = useRaidStore.getState();
    await s.saveAutoRaidConfig({ ...s.autoRaidConfig, enabled: on });
    await (on ? s.startAutoRaidScheduler() : s.stopAutoRaidScheduler());
  };

  const shown = candidates.filter((c) => passesFilter(c, filter));
  const schedulerRuns = autoRaidStatus?.isRunning === true;
  const tabs: { id: Tab; label: string; count: number }[] = [
    { id: 'live', label: 'Live', count: candidates.length },
    { id: 'starred', label: 'Starred', count: lists.starred.length },
    { id: 'excluded', label: 'Excluded', count: lists.excluded.length },
  ];

  return (
    <div className="raid-screen" data-screen="/raid">
      <header className="screen-header raid-header">
        <div className="raid-title">
          <Rocket size={24} aria-hidden="true" />
          <div>
            <h1 className="screen-title">Smart Raid</h1>
            <p className="screen-subtitle">Intelligent raid recommendations for your community</p>
          </div>
        </div>
        <div className="raid-header-actions">
          <div
            className="raid-pill"
            data-testid="auto-raid"
            title="Automatically raids a recommended streamer when your stream ends or before Twitch's 48-hour restart"
          >
            <span>{autoRaidLabel(autoRaidStatus)}</span>
            <Switch label="Auto-Raid" checked={schedulerRuns} onChange={(on) => void switchAutoRaid(on)} />
          </div>
          <button
            type="button"
            className="btn btn-icon"
            title="Matching Preferences"
            aria-label="Matching Preferences"
            onClick={() => setPrefsOpen(true)}
          >
            <Settings2 size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="btn raid-refresh"
            disabled={loadingCandidates}
            onClick={() => void useRaidStore.getState().loadCandidates()}
          >
            <RefreshCw size={14} className={loadingCandidates ? 'spinning' : undefined} aria-hidden="true" /> Refresh
          </button>
        </div>
      </header>

      {error && (
        <div className="raid-error" role="alert" data-testid="raid-error">
          <span>⚠️ {error}</span>
          {error.includes(RAID_IN_PROGRESS) && (
            <button type="button" className="btn btn-danger" onClick={() => void cancelRaid()}>
              Cancel Raid
            </button>
          )}
        </div>
      )}

      {raiding && raidingTarget && (
        <div className="raid-banner" data-testid="raid-banner">
          <div>
            <strong>Raid Starting...</strong>
            <div>{countdown === null ? 'Countdown active on Twitch' : `${countdown}s remaining`}</div>
          </div>
          <button type="button" className="btn btn-danger" onClick={() => void cancelRaid()}>
            Cancel Raid
          </button>
        </div>
      )}

      <section className="card raid-targets">
        <div className="raid-tabs" role="tablist">
          {tabs.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={tab === t.id}
              className={`raid-tab${tab === t.id ? ' on' : ''}`}
              onClick={() => setTab(t.id)}
            >
              {t.label}
              {t.count > 0 && <span className="raid-count">{t.count}</span>}
            </button>
          ))}
        </div>

        {tab === 'live' ? (
          <>
            <div className="raid-chips">
              {LIVE_FILTERS.map((f) => {
                const count = candidates.filter((c) => passesFilter(c, f.id)).length;
                return (
                  <button
                    key={f.id}
                    type="button"
                    className={`raid-chip${filter === f.id ? ' on' : ''}`}
                    onClick={() => setFilter(f.id)}
                  >
                    {f.label}
                    {count > 0 && ` (${count})`}
                  </button>
                );
              })}
            </div>
            {loadingCandidates ? (
              <p className="raid-empty">Loading recommendations...</p>
            ) : candidates.length === 0 ? (
              <div className="raid-empty">
                <p className="raid-empty-title">No live streams found</p>
                <p>Follow more streamers or wait for your network to go live</p>
              </div>
            ) : shown.length === 0 ? (
              <div className="raid-empty">
                <p className="raid-empty-title">No streamers match this filter</p>
                <p>Try selecting a different filter or wait for more streams</p>
              </div>
            ) : (
              <div className="raid-grid" data-testid="raid-grid">
                {shown.map((c, i) => (
                  <CandidateCard
                    key={c.userId}
                    candidate={c}
                    autoRaidTarget={i === 0 && schedulerRuns && !prefs.selectedRaidTarget}
                  />
                ))}
              </div>
            )}
          </>
        ) : (
          <StreamerList list={tab} />
        )}
      </section>

      <HistoryCard />

      {prefsOpen && <PreferencesDialog onClose={() => setPrefsOpen(false)} />}
    </div>
  );
}
