// "/timers-overlay": the timers as cards on a transparent page, following the Timers screen's list
// through its broadcasts and local storage. It keeps its own tick and writes nothing.
import { Fragment, useEffect, useState } from 'react';
import type { Timer } from '../../api/timers';
import {
  CHANNEL,
  formatValue,
  isExpired,
  isUrgent,
  normalise,
  overlaySegments,
  parseList,
  readStored,
  STORAGE_KEY,
  tick,
  TICK_MS,
} from './engine';
import './timersOverlay.css';

const REREAD_MS = 500;

function Value({ seconds }: { seconds: number }) {
  const segments = overlaySegments(seconds);
  if (!segments) return <div className="timer-display">{formatValue(seconds)}</div>;
  return (
    <div className="timer-display">
      <div className="timer-segments">
        {segments.map((s, i) => (
          <Fragment key={s.label}>
            {i > 0 && <span className="timer-separator">:</span>}
            <span className="timer-segment">
              <span className="timer-segment-value">{s.value}</span>
              <span className="timer-segment-label">{s.label}</span>
            </span>
          </Fragment>
        ))}
      </div>
    </div>
  );
}

function Card({ timer }: { timer: Timer }) {
  const urgent = isUrgent(timer);
  const expired = isExpired(timer);
  const classes = ['timer-card', timer.isRunning && 'running', urgent && 'urgent'].filter(Boolean).join(' ');
  const style = {
    left: timer.position.x,
    top: timer.position.y,
    '--timer-color': timer.color,
    '--timer-glow': `${timer.color}40`,
  } as React.CSSProperties;
  return (
    <div className={classes} style={style} data-timer-id={timer.id}>
      {timer.showLabel && <div className="timer-label">{timer.name}</div>}
      <Value seconds={timer.remaining} />
      {expired && <div className="timer-expired">Time&apos;s Up!</div>}
      {!expired && !timer.isRunning && timer.remaining > 0 && <div className="timer-paused">⏸ Paused</div>}
    </div>
  );
}

export default function TimersOverlay() {
  const [timers, setTimers] = useState<Timer[]>(() => readStored().map(normalise));

  useEffect(() => {
    document.documentElement.classList.add('transparent-page');
    return () => document.documentElement.classList.remove('transparent-page');
  }, []);

  useEffect(() => {
    const take = (list: Timer[]) => setTimers(list.map(normalise));
    const channel = new BroadcastChannel(CHANNEL);
    channel.onmessage = (e: MessageEvent) => {
      if (e.data?.type === CHANNEL) take(parseList(e.data.timers));
    };
    // Local storage is read again only when its text moved on: the screen may be in another view.
    let lastText = localStorage.getItem(STORAGE_KEY);
    const reread = setInterval(() => {
      const text = localStorage.getItem(STORAGE_KEY);
      if (text === null || text === lastText) return;
      lastText = text;
      try {
        take(parseList(JSON.parse(text)));
      } catch {
        // a half-written or foreign value: the next reading tries again
      }
    }, REREAD_MS);
    const ticking = setInterval(() => setTimers((list) => tick(list, Date.now())), TICK_MS);
    return () => {
      channel.close();
      clearInterval(reread);
      clearInterval(ticking);
    };
  }, []);

  return (
    <div className="timers-overlay" data-screen="/timers-overlay">
      <div className="timers-container">
        {timers.map((t) => (
          <Card key={t.id} timer={t} />
        ))}
      </div>
    </div>
  );
}
