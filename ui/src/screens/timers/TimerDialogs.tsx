// The "Add New Timer" and "Edit Timer" dialogs.
import { useState } from 'react';
import type { Timer } from '../../api/timers';
import { NEW_TIMER_DEFAULTS, TIMER_COLORS, wholeNumber, type NewTimerFields } from './engine';

function Swatches({ value, onChange }: { value: string; onChange(color: string): void }) {
  return (
    <div className="timers-swatches" role="group" aria-label="Color">
      {TIMER_COLORS.map((c) => (
        <button
          key={c}
          type="button"
          className={`timers-swatch${c === value ? ' selected' : ''}`}
          style={{ background: c }}
          aria-label={c}
          aria-pressed={c === value}
          onClick={() => onChange(c)}
        />
      ))}
    </div>
  );
}

function CommonFields({
  fontSize,
  showLabel,
  onChange,
}: {
  fontSize: number;
  showLabel: boolean;
  onChange(change: { fontSize?: number; showLabel?: boolean }): void;
}) {
  return (
    <>
      <label>
        Font Size: {fontSize}px
        <input type="range" min={24} max={96} value={fontSize} onChange={(e) => onChange({ fontSize: Number(e.target.value) })} />
      </label>
      <label className="timers-check">
        <input type="checkbox" checked={showLabel} onChange={(e) => onChange({ showLabel: e.target.checked })} />
        Show timer name in overlay
      </label>
    </>
  );
}

function Dialog({
  title,
  confirm,
  onConfirm,
  onClose,
  children,
}: {
  title: string;
  confirm: string;
  onConfirm(): void;
  onClose(): void;
  children: React.ReactNode;
}) {
  return (
    <div className="dialog-backdrop">
      <div className="card dialog timers-dialog" role="dialog" aria-label={title}>
        <h2>{title}</h2>
        {children}
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={onConfirm}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}

const DURATION_FIELDS = [
  ['days', 'Days', undefined],
  ['hours', 'Hours', 23],
  ['minutes', 'Minutes', 59],
  ['seconds', 'Seconds', 59],
] as const;

export function AddTimerDialog({ onCreate, onClose }: { onCreate(fields: NewTimerFields): void; onClose(): void }) {
  const [f, setF] = useState<NewTimerFields>(NEW_TIMER_DEFAULTS);
  const set = (change: Partial<NewTimerFields>) => setF((old) => ({ ...old, ...change }));
  return (
    <Dialog title="Add New Timer" confirm="Create Timer" onConfirm={() => onCreate(f)} onClose={onClose}>
      <label>
        Timer Name
        <input placeholder="e.g., Divede Starting, Break Timer" value={f.name} onChange={(e) => set({ name: e.target.value })} />
      </label>
      <div className="timers-types" role="group" aria-label="Type">
        Type
        {(
          [
            ['countdown', 'Countdown'],
            ['timer', 'Count Up'],
          ] as const
        ).map(([type, label]) => (
          <button
            key={type}
            type="button"
            className={`btn${f.type === type ? ' btn-primary' : ''}`}
            aria-pressed={f.type === type}
            onClick={() => set({ type })}
          >
            {label}
          </button>
        ))}
      </div>
      {f.type === 'countdown' && (
        <fieldset className="timers-duration">
          <legend>Duration</legend>
          {DURATION_FIELDS.map(([key, label, max]) => (
            <label key={key}>
              {label}
              <input
                type="number"
                min={0}
                max={max}
                value={f[key]}
                onChange={(e) => set({ [key]: wholeNumber(e.target.value) })}
              />
            </label>
          ))}
        </fieldset>
      )}
      Color
      <Swatches value={f.color} onChange={(color) => set({ color })} />
      <CommonFields fontSize={f.fontSize} showLabel={f.showLabel} onChange={set} />
    </Dialog>
  );
}

export function EditTimerDialog({ timer, onSave, onClose }: { timer: Timer; onSave(edited: Timer): void; onClose(): void }) {
  const [t, setT] = useState<Timer>(timer);
  const set = (change: Partial<Timer>) => setT((old) => ({ ...old, ...change }));
  const setPosition = (change: Partial<Timer['position']>) =>
    setT((old) => ({ ...old, position: { ...old.position, ...change } }));
  return (
    <Dialog title="Edit Timer" confirm="Save Changes" onConfirm={() => onSave(t)} onClose={onClose}>
      <label>
        Timer Name
        <input value={t.name} onChange={(e) => set({ name: e.target.value })} />
      </label>
      Color
      <Swatches value={t.color} onChange={(color) => set({ color })} />
      <fieldset className="timers-duration">
        <legend>Position in Overlay</legend>
        <label>
          X Position (px)
          <input type="number" value={t.position.x} onChange={(e) => setPosition({ x: wholeNumber(e.target.value) })} />
        </label>
        <label>
          Y Position (px)
          <input type="number" value={t.position.y} onChange={(e) => setPosition({ y: wholeNumber(e.target.value) })} />
        </label>
      </fieldset>
      <CommonFields fontSize={t.fontSize} showLabel={t.showLabel} onChange={set} />
    </Dialog>
  );
}
