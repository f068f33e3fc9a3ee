// A brightness slider, 0 to 100 in whole percent, with its value beside it.
export default function Brightness({
  label,
  value,
  disabled,
  onChange,
}: {
  label: string;
  value: number;
  disabled: boolean;
  onChange(value: number): void;
}) {
  return (
    <div className="lights-brightness">
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        aria-label={label}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="lights-percent">{value}%</span>
    </div>
  );
}
