import { pendingOf, redemptionAge } from './rules';
import { pointsScreenStore } from './store';

export default function PendingRedemptionsCard() {
  const redemptions = pointsScreenStore.use((s) => s.redemptions);
  const sceneConfigs = pointsScreenStore.use((s) => s.sceneConfigs);
  const { switchScene, setRedemptionStatus } = pointsScreenStore.useApi().getState();
  const pending = pendingOf(redemptions);
  const now = Date.now();
  return (
    <section className="card points-card" data-card="Pending Redemptions">
      <h2 className="points-card-title">
        Pending Redemptions
        {pending.length > 0 && <span className="points-count">{pending.length}</span>}
      </h2>
      {pending.length === 0 ? (
        <p className="points-empty">No pending redemptions</p>
      ) : (
        <ul className="points-rows">
          {pending.map((r) => (
            <li key={r.id} className="points-row points-redemption" data-redemption={r.id}>
              <div className="points-row-text">
                <div className="points-row-title">{r.reward_title}</div>
                <div className="points-row-line">
                  {r.user_name} • {redemptionAge(r.redeemed_at, now)}
                </div>
                {r.user_input && <div className="points-input">"{r.user_input}"</div>}
              </div>
              <div className="points-cost">
                {r.reward_cost}
                <small>POINTS</small>
              </div>
              <div className="points-row-actions">
                {sceneConfigs.some((c) => c.reward_id === r.reward_id) ? (
                  <button
                    type="button"
                    className="btn btn-primary"
                    data-testid="switch-scene"
                    onClick={() => void switchScene(r)}
                  >
                    Switch Scene
                  </button>
                ) : (
                  <button type="button" className="btn btn-primary" onClick={() => void setRedemptionStatus(r, 'FULFILLED')}>
                    Approve
                  </button>
                )}
                <button type="button" className="btn" onClick={() => void setRedemptionStatus(r, 'CANCELED')}>
                  Reject
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
