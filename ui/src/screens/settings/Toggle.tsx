import Switch from '../lights/Switch';

// A row of the Settings screen with its name, its line and the design's on/off switch.
export default function Toggle({
  label,
  line,
  value,
  onChange,
}: {
  label: string;
  line: string;
  value: boolean;
  onChange(v: boolean): void;
}) {
  return (
    <div className="settings-row" data-toggle={label}>
      <div className="row-text">
        <div className="row-name">{label}</div>
        <div className="row-description">{line}</div>
      </div>
      <Switch label={label} checked={value} onChange={onChange} />
    </div>
  );
}
