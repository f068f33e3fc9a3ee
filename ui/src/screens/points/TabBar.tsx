import { pendingOf, tabsOf } from './rules';
import { pointsScreenStore } from './store';

export default function TabBar() {
  const s = pointsScreenStore.use((state) => state);
  const tabs = tabsOf({
    rewards: s.rewards.length,
    pending: pendingOf(s.redemptions).length,
    ttsQueue: s.ttsQueue.length,
    historyEntries: (s.sceneStatus?.history.length ?? 0) + (s.lightStatus?.history.length ?? 0) + s.ttsHistory.length,
    activeLightChanges: s.lightStatus?.active_changes.length ?? 0,
    sceneSwitchActive: !!s.sceneStatus?.active_switch,
  });
  return (
    <div className="points-tabs" role="tablist">
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={s.tab === t.id}
          className={`points-tab${s.tab === t.id ? ' active' : ''}`}
          data-tab={t.id}
          onClick={() => s.setTab(t.id)}
        >
          {t.label}
          {t.badge !== null ? (
            <span className="points-tab-badge">{t.badge}</span>
          ) : (
            <span className="points-tab-count">{t.count}</span>
          )}
        </button>
      ))}
    </div>
  );
}
