export default function Toggle({ label, line, value, onChange }: { label: string; line: string; value: boolean; onChange(v: boolean): void }) {
  return (
    <div className="settings-row" data-toggle={label}>
      <div className="row-text">
        <div className="row-name">{label}</div>
        <div className="row-description">{line}</div>
      </div>
      <input type="checkbox" role="switch" aria-label={label} checked={value} onChange={(e) => onChange(e.target.checked)} />
    </div>
  );
}
