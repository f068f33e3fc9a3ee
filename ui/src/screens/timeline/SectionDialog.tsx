// The dialog that adds a section or edits one, with the same fields and clamps.
import { useState } from 'react';
import { SECTION_PALETTE, withDuration, withStart, type SectionFields } from './rules';

export default function SectionDialog({
  title,
  confirm,
  initial,
  total,
  onConfirm,
  onClose,
}: {
  title: string;
  confirm: string;
  initial: SectionFields;
  total: number;
  onConfirm(fields: SectionFields): void;
  onClose(): void;
}) {
  const [f, setF] = useState(initial);
  return (
    <div className="dialog-backdrop">
      <div className="card dialog timeline-dialog" role="dialog" aria-label={title}>
        <h2>{title}</h2>
        <label>
          Section Name
          <input value={f.key} placeholder="e.g., Intro" onChange={(e) => setF({ ...f, key: e.target.value })} />
        </label>
        <label>
          Subtitle (optional)
          <input value={f.subkey} placeholder="e.g., Welcome & Chat" onChange={(e) => setF({ ...f, subkey: e.target.value })} />
        </label>
        <label>
          Start (minute)
          <input type="number" min={0} value={f.start} onChange={(e) => setF(withStart(f, e.target.value, total))} />
        </label>
        <label>
          Duration (minutes)
          <input type="number" min={1} value={f.duration} onChange={(e) => setF(withDuration(f, e.target.value, total))} />
        </label>
        <small>{total - f.start} minutes available</small>
        <div className="timeline-swatches" role="group" aria-label="Color">
          {SECTION_PALETTE.map((c) => (
            <button
              key={c}
              type="button"
              className={`timeline-swatch${c === f.color ? ' selected' : ''}`}
              style={{ background: c }}
              aria-label={c}
              aria-pressed={c === f.color}
              onClick={() => setF({ ...f, color: c })}
            />
          ))}
        </div>
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={f.key.trim() === ''} onClick={() => onConfirm(f)}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
