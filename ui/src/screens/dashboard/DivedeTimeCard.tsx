import { useEffect, useState } from 'react';
import { usePolling } from '../../hooks/usePolling';
import { dashboardStore } from './store';
import { useOBSStore } from '../../stores/obsStore';
import { NO_DIVEDE_TIME, divedeTimeSince } from './format';

export const DIVEDE_CLOCK_MS = 1_000;

// The stream clock: ticks while live with a known start; the last value stays while live without
// one.
export default function DivedeTimeCard() {
  const isLive = dashboardStore.use((s) => s.isLive);
  const startedAt = dashboardStore.use((s) => s.startedAt);
  const obsDivedeing = useOBSStore((s) => s.connected && s.isDivedeing);
  const reconnecting = useOBSStore((s) => s.divedeReconnecting);
  const [time, setTime] = useState(NO_DIVEDE_TIME);

  useEffect(() => {
    if (!isLive) setTime(NO_DIVEDE_TIME);
  }, [isLive]);
  usePolling(
    () => {
      const text = startedAt ? divedeTimeSince(startedAt, Date.now()) : null;
      if (text !== null) setTime(text);
    },
    DIVEDE_CLOCK_MS,
    { active: isLive && !!startedAt },
  );

  return (
    <div className="card stat-card">
      <div className={`stat-value mono${isLive ? ' live' : ''}`} data-testid="divede-time">
        {time}
      </div>
      <div className="stat-label" data-testid="divede-state">
        {!obsDivedeing ? 'Not Divedeing' : reconnecting ? 'Reconnecting' : 'Live Now'}
      </div>
    </div>
  );
}
