// The raids sent and received, newest first: the first ten of the chosen direction.
import { useState } from 'react';
import { letterAvatar, timeAgo } from './rules';
import { useRaidStore } from './store';

const SHOWN = 10;

export default function HistoryCard() {
  const history = useRaidStore((s) => s.history);
  const [direction, setDirection] = useState<'outgoing' | 'incoming'>('outgoing');
  const rows = history[direction].slice(0, SHOWN);
  const outgoing = direction === 'outgoing';

  return (
    <section className="card raid-history" data-testid="raid-history">
      <div className="raid-section-head">
        <h2 className="raid-section-title">Raid History</h2>
        <div className="raid-chips">
          {(['outgoing', 'incoming'] as const).map((d) => (
            <button key={d} type="button" className={`raid-chip${direction === d ? ' on' : ''}`} onClick={() => setDirection(d)}>
              {d === 'outgoing' ? 'Outgoing' : 'Incoming'} ({history[d].length})
            </button>
          ))}
        </div>
      </div>
      {rows.length === 0 ? (
        <p className="raid-empty">No {direction} raids recorded yet</p>
      ) : (
        <ul className="raid-rows">
          {rows.map((r) => (
            <li key={r.id} className="raid-row" data-history={r.userId}>
              <img className="raid-row-avatar" src={r.profileImageUrl || letterAvatar(r.displayName, 'history')} alt="" />
              <div className="raid-row-text">
                <div>
                  {outgoing ? 'Raided' : 'Raid from'} <strong>{r.displayName}</strong>
                </div>
                <small>
                  {r.viewerCount.toLocaleString()} viewers • {timeAgo(r.timestamp)}
                </small>
              </div>
              <span className={`raid-direction ${outgoing ? 'out' : 'in'}`}>{outgoing ? '→ Out' : '← In'}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
