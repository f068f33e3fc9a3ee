// The Timeline screen: the run-of-show clock with its controls and bar, the plan's sections, and
// the overlay's settings. Every command's answer replaces the state shown; a failure is only
// written to the console and the last state stays.
import { useEffect, useState } from 'react';
import { Pencil, Settings, SkipForward, Trash2 } from 'lucide-react';
import * as api from '../../api/timeline';
import type { TimelineSection, TimelineState } from '../../api/timeline';
import { useLater } from '../../hooks/useLater';
import { usePolling } from '../../hooks/usePolling';
import { useCopy } from '../OverlayAddress';
import { useOverlayPageUrl } from '../overlayPages';
import SectionDialog from './SectionDialog';
import SettingsPanel, { DurationField } from './SettingsPanel';
import {
  blockGeometry,
  CONFIRM_MS,
  COPIED_MS,
  exceeds,
  formatClock,
  formatHoursMinutes,
  newSectionFields,
  OVERLAY_PATH,
  POLL_MS,
  type SectionFields,
} from './rules';
import './timeline.css';

type Dialog = { kind: 'add' } | { kind: 'edit'; section: TimelineSection } | null;

function ClockBar({ state }: { state: TimelineState }) {
  const total = state.config.total_duration_minutes;
  return (
    <div className="timeline-bar">
      {total > 0 &&
        state.config.sections.map((s) => {
          const { left, width } = blockGeometry(s, total);
          return (
            <div
              key={s.id}
              className="timeline-block"
              title={s.key}
              style={{
                left: `${left}%`,
                width: `${width}%`,
                background: s.color,
                opacity: s.id === state.current_section?.id ? 1 : 0.4,
              }}
            />
          );
        })}
      <div className="timeline-marker" style={{ left: `${Math.min(state.progress_percent, 100)}%` }} />
    </div>
  );
}

function ResetButton({ onReset }: { onReset(): void }) {
  const [asking, setAsking] = useState(false);
  const later = useLater();
  return (
    <button
      type="button"
      className={`btn${asking ? ' btn-danger' : ''}`}
      onClick={() => {
        if (asking) {
          setAsking(false);
          onReset();
          return;
        }
        setAsking(true);
        later(() => setAsking(false), CONFIRM_MS);
      }}
    >
      {asking ? 'Confirm?' : 'Reset'}
    </button>
  );
}

export default function TimelineScreen() {
  const [state, setState] = useState<TimelineState | null>(null);
  const [failed, setFailed] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const overlayUrl = useOverlayPageUrl(OVERLAY_PATH);
  const { copied, copy } = useCopy(overlayUrl, COPIED_MS);

  const run = async (command: () => Promise<TimelineState>) => {
    try {
      const next = await command();
      // The poll answers every second; an answer like the one shown keeps the screen as it is, so
      // a stopped clock repaints nothing.
      setState((shown) => (shown !== null && JSON.stringify(shown) === JSON.stringify(next) ? shown : next));
      setFailed(false);
    } catch (e) {
      console.error('Timeline command failed:', e);
      setFailed(true);
    }
  };

  useEffect(() => {
    void run(api.timelineInit).then(() => run(api.timelineGetState));
  }, []);
  usePolling(() => run(api.timelineGetState), POLL_MS);

  if (!state)
    return <div className="timeline-screen timeline-loading">{failed ? 'Failed to load timeline' : 'Loading timeline...'}</div>;

  const { config } = state;
  const total = config.total_duration_minutes;
  const next = state.next_section;
  const toFields = (s: TimelineSection): SectionFields => ({
    key: s.key,
    subkey: s.subkey ?? '',
    start: s.start_minutes,
    duration: s.duration_minutes,
    color: s.color,
  });

  return (
    <div className="timeline-screen" data-screen="/timeline">
      <header className="screen-header timeline-header">
        <h1 className="screen-title">Divede Timeline</h1>
        <button
          type="button"
          className={`btn btn-icon${settingsOpen ? ' btn-primary' : ''}`}
          title="Settings"
          aria-label="Settings"
          aria-pressed={settingsOpen}
          onClick={() => setSettingsOpen(!settingsOpen)}
        >
          <Settings size={16} />
        </button>
      </header>

      {overlayUrl && (
        <div className="timeline-address">
          <code>{overlayUrl}</code>
          <button type="button" className="btn" onClick={() => void copy()}>
            {copied ? 'Copied!' : 'Copy'}
          </button>
          <button type="button" className="btn" onClick={() => window.open(overlayUrl, '_blank')}>
            Preview
          </button>
        </div>
      )}

      {settingsOpen && (
        <SettingsPanel
          config={config}
          onChange={(c) => void run(() => api.timelineUpdateConfig(c))}
          onTheme={(theme) => void run(() => api.timelineSetTheme(theme))}
        />
      )}

      <section className="card timeline-clock">
        <div className="timeline-total">
          <DurationField config={config} onChange={(c) => void run(() => api.timelineUpdateConfig(c))} />
          <span>{formatHoursMinutes(total)}</span>
        </div>
        <div className="timeline-status">
          <span className="timeline-status-dot" style={{ background: state.is_running ? '#10b981' : '#666' }} />
          <span className="timeline-status-word">{state.is_running ? 'Running' : 'Paused'}</span>
        </div>
        <div className="timeline-time">
          <span className="timeline-elapsed">{formatClock(state.elapsed_seconds)}</span>
          <span className="timeline-planned"> / {formatClock(total * 60)}</span>
        </div>
        <ClockBar state={state} />
        <div className="timeline-now">
          <div className="timeline-current">
            <span className="timeline-caption">CURRENT</span>
            <strong>{state.current_section?.key ?? 'Not started'}</strong>
            {state.current_section?.subkey && <span>{state.current_section.subkey}</span>}
          </div>
          {next && (
            <div className="timeline-next">
              <span className="timeline-caption">UP NEXT</span>
              <strong>{next.key}</strong>
              <span>in {formatClock(next.start_minutes * 60 - state.elapsed_seconds)}</span>
            </div>
          )}
        </div>
        <div className="timeline-controls">
          {state.is_running ? (
            <button type="button" className="btn btn-primary" onClick={() => void run(api.timelinePause)}>
              Pause
            </button>
          ) : (
            <button type="button" className="btn btn-primary" onClick={() => void run(api.timelineStart)}>
              {state.elapsed_seconds > 0 ? 'Resume' : 'Start'}
            </button>
          )}
          <ResetButton onReset={() => void run(api.timelineReset)} />
        </div>
      </section>

      <section className="card timeline-sections">
        <div className="timeline-sections-head">
          <h2>Timeline Sections</h2>
          <button type="button" className="btn btn-primary" onClick={() => setDialog({ kind: 'add' })}>
            Add Section
          </button>
        </div>
        {config.sections.length === 0 ? (
          <p className="timeline-empty">No sections defined. Add sections to create your stream timeline.</p>
        ) : (
          <ul className="timeline-section-list">
            {config.sections.map((s) => (
              <li key={s.id} className="timeline-section" data-section-id={s.id}>
                <span className="timeline-section-color" style={{ background: s.color }} />
                <span className="timeline-section-names">
                  <strong>{s.key}</strong>
                  {s.subkey && <span>{s.subkey}</span>}
                </span>
                <span className="timeline-section-times">
                  {s.start_minutes}m – {s.start_minutes + s.duration_minutes}m ({s.duration_minutes} min)
                </span>
                {s.id === state.current_section?.id && <span className="badge timeline-live">LIVE</span>}
                {exceeds(s, total) && <span className="badge timeline-exceeds">EXCEEDS</span>}
                <button
                  type="button"
                  className="btn btn-icon"
                  title="Jump to section"
                  aria-label="Jump to section"
                  onClick={() => void run(() => api.timelineJumpTo(s.start_minutes * 60))}
                >
                  <SkipForward size={14} />
                </button>
                <button
                  type="button"
                  className="btn btn-icon"
                  aria-label="Edit section"
                  onClick={() => setDialog({ kind: 'edit', section: s })}
                >
                  <Pencil size={14} />
                </button>
                <button
                  type="button"
                  className="btn btn-icon"
                  aria-label="Remove section"
                  onClick={() => void run(() => api.timelineRemoveSection(s.id))}
                >
                  <Trash2 size={14} />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>

      {dialog?.kind === 'add' && (
        <SectionDialog
          title="Add Section"
          confirm="Add Section"
          initial={newSectionFields(config)}
          total={total}
          onClose={() => setDialog(null)}
          onConfirm={(f) => {
            setDialog(null);
            void run(() =>
              api.timelineAddSection({
                key: f.key,
                subkey: f.subkey === '' ? null : f.subkey,
                startMinutes: f.start,
                durationMinutes: f.duration,
                color: f.color,
              }),
            );
          }}
        />
      )}
      {dialog?.kind === 'edit' && (
        <SectionDialog
          title="Edit Section"
          confirm="Save Changes"
          initial={toFields(dialog.section)}
          total={total}
          onClose={() => setDialog(null)}
          onConfirm={(f) => {
            const { section } = dialog;
            setDialog(null);
            void run(() =>
              api.timelineUpdateSection({
                ...section,
                key: f.key,
                subkey: f.subkey === '' ? null : f.subkey,
                start_minutes: f.start,
                duration_minutes: f.duration,
                color: f.color,
              }),
            );
          }}
        />
      )}
    </div>
  );
}
