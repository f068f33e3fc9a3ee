// The Timers screen: countdowns and count-up timers that run in the page, shown in OBS by the
// timers overlay.
import { useState } from 'react';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import type { Timer } from '../../api/timers';
import OverlayAddress from '../OverlayAddress';
import { useOverlayPageUrl } from '../overlayPages';
import { createTimer, formatValue, pause, reset, start } from './engine';
import { AddTimerDialog, EditTimerDialog } from './TimerDialogs';
import { useTimerList } from './useTimerList';
import './timers.css';

const OVERLAY_PATH = '/timers';

function TimerCard({ timer, actions }: { timer: Timer; actions: CardActions }) {
  const running = timer.isRunning;
  const countdown = timer.type === 'countdown';
  return (
    <div
      className={`card timers-card${running ? ' running' : ''}`}
      data-timer-id={timer.id}
      style={{ '--timer-color': timer.color } as React.CSSProperties}
    >
      <div className="timers-card-head">
        <span className="timers-dot" />
        <span className="timers-name">{timer.name}</span>
        <span className={`badge timers-badge ${countdown ? 'countdown' : 'timer'}`}>{countdown ? 'Countdown' : 'Timer'}</span>
        <button type="button" className="btn btn-icon" aria-label="Edit" onClick={() => actions.edit(timer)}>
          <Pencil size={14} />
        </button>
        <button type="button" className="btn btn-icon" aria-label="Delete" onClick={() => actions.remove(timer.id)}>
          <Trash2 size={14} />
        </button>
      </div>
      <div className="timers-value">{formatValue(timer.remaining)}</div>
      {countdown && <div className="timers-initial">Initial: {formatValue(timer.duration)}</div>}
      <div className="timers-card-buttons">
        <button type="button" className="btn btn-primary" onClick={() => actions.toggle(timer)}>
          {running ? 'Pause' : 'Start'}
        </button>
        <button type="button" className="btn" onClick={() => actions.reset(timer.id)}>
          Reset
        </button>
      </div>
    </div>
  );
}

interface CardActions {
  edit(timer: Timer): void;
  remove(id: string): void;
  toggle(timer: Timer): void;
  reset(id: string): void;
}

export default function TimersScreen() {
  const { timers, update, remove, add } = useTimerList();
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<Timer | null>(null);
  const overlayUrl = useOverlayPageUrl(OVERLAY_PATH);

  const actions: CardActions = {
    edit: setEditing,
    remove,
    toggle: (t) => update(t.id, t.isRunning ? pause : start),
    reset: (id) => update(id, reset),
  };
  const counters = [
    ['Total Timers', timers.length],
    ['Running', timers.filter((t) => t.isRunning).length],
    ['Countdowns', timers.filter((t) => t.type === 'countdown').length],
  ] as const;

  return (
    <div className="timers-screen" data-screen="/timers">
      <header className="screen-header timers-header">
        <div>
          <h1 className="screen-title">Timers &amp; Countdowns</h1>
          <p className="screen-subtitle">Create timers and countdowns for your stream overlay</p>
        </div>
        <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
          <Plus size={14} /> Add Timer
        </button>
      </header>
      {overlayUrl && <OverlayAddress url={overlayUrl} copiedMs={2000} className="timers-address" title="Copy URL" />}
      <div className="timers-counters">
        {counters.map(([label, count]) => (
          <div key={label} className="card timers-counter">
            <span className="timers-counter-value">{count}</span>
            <span>{label}</span>
          </div>
        ))}
      </div>
      <h2 className="timers-list-title">Your Timers</h2>
      {timers.length === 0 ? (
        <div className="card timers-empty">
          <p className="timers-empty-title">No timers yet</p>
          <p>Create timers and countdowns for your stream</p>
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            Create Timer
          </button>
        </div>
      ) : (
        <div className="timers-grid">
          {timers.map((t) => (
            <TimerCard key={t.id} timer={t} actions={actions} />
          ))}
        </div>
      )}
      {adding && (
        <AddTimerDialog
          onClose={() => setAdding(false)}
          onCreate={(fields) => {
            add((before, now) => createTimer(fields, before, now));
            setAdding(false);
          }}
        />
      )}
      {editing && (
        <EditTimerDialog
          timer={editing}
          onClose={() => setEditing(null)}
          onSave={({ name, color, fontSize, position, showLabel }) => {
            // Only what the dialog edits: the count went on while it was open.
            update(editing.id, (t) => ({ ...t, name, color, fontSize, position, showLabel }));
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}
