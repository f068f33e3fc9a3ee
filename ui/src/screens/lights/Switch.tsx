// An on/off switch; `readOnly` for one that only shows a state.
export default function Switch({
  label,
  checked,
  onChange,
  danger = false,
  readOnly = false,
}: {
  label: string;
  checked: boolean;
  onChange?(value: boolean): void;
  /** Drawn in red while on. */
  danger?: boolean;
  readOnly?: boolean;
}) {
  return (
    <label className={`switch${checked ? ' on' : ''}${danger ? ' danger' : ''}${readOnly ? ' read-only' : ''}`}>
      <input
        type="checkbox"
        role="switch"
        aria-label={label}
        checked={checked}
        disabled={readOnly}
        onChange={(e) => onChange?.(e.target.checked)}
      />
      <span className="switch-track" aria-hidden="true" />
    </label>
  );
}
