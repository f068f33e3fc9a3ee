import { Lightbulb, Monitor, RotateCcw, Volume2 } from 'lucide-react';
import { clockTime, mergeHistory } from './rules';
import { pointsScreenStore } from './store';

const ICONS = { scene: Monitor, light: Lightbulb, tts: Volume2 };

export default function HistoryCard() {
  const sceneStatus = pointsScreenStore.use((s) => s.sceneStatus);
  const lightStatus = pointsScreenStore.use((s) => s.lightStatus);
  const spoken = pointsScreenStore.use((s) => s.ttsHistory);
  const rows = mergeHistory(sceneStatus?.history ?? [], lightStatus?.history ?? [], spoken);
  return (
    <section className="card points-card" data-card="Redemption History">
      <h2 className="points-card-title">
        Redemption History <span className="points-count">{rows.length}</span>
      </h2>
      {lightStatus?.pending_restore && (
        <div className="points-row points-pending-restore" data-pending-restore={lightStatus.pending_restore.redemption_id}>
          <RotateCcw size={16} aria-hidden="true" />
          <div className="points-row-text">
            <div className="points-row-title">Lights returning to {lightStatus.pending_restore.scene_id}</div>
            <div className="points-row-line">
              The bridge did not answer; trying again in {lightStatus.pending_restore.next_attempt_seconds}s
            </div>
          </div>
        </div>
      )}
      {rows.length === 0 ? (
        <p className="points-empty">No redemption history yet</p>
      ) : (
        <ul className="points-rows">
          {rows.map((row) => {
            const Icon = ICONS[row.kind];
            return (
              <li key={row.key} className="points-row" data-history={row.kind}>
                <Icon size={16} aria-hidden="true" />
                <div className="points-row-text">
                  <div className="points-row-title">{row.main}</div>
                  <div className={`points-row-line${row.kind === 'tts' ? ' points-history-text' : ''}`}>{row.second}</div>
                </div>
                <time className="points-time">{clockTime(row.at)}</time>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
