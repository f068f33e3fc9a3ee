// The overlay's theme and switches, the plan's name and length. Each change is sent at once as the
// whole configuration of the last state shown, with that one field replaced.
import type { TimelineConfig, TimelineTheme } from '../../api/timeline';
import { THEMES, totalFromField } from './rules';

const SWITCHES = [
  ['show_labels', 'Show section labels'],
  ['show_time_markers', 'Show time markers'],
  ['show_current_section', 'Show current section'],
] as const;

export function DurationField({ config, onChange }: { config: TimelineConfig; onChange(config: TimelineConfig): void }) {
  return (
    <label className="timeline-field">
      Total Divede Duration (minutes)
      <input
        type="number"
        min={1}
        value={config.total_duration_minutes}
        onChange={(e) => onChange({ ...config, total_duration_minutes: totalFromField(e.target.value) })}
      />
    </label>
  );
}

export default function SettingsPanel({
  config,
  onChange,
  onTheme,
}: {
  config: TimelineConfig;
  onChange(config: TimelineConfig): void;
  onTheme(theme: TimelineTheme): void;
}) {
  return (
    <section className="card timeline-settings" aria-label="Timeline settings">
      <h3>Overlay Theme</h3>
      <div className="timeline-themes">
        {THEMES.map((t) => (
          <button
            key={t.value}
            type="button"
            className={`timeline-theme${config.theme === t.value ? ' selected' : ''}`}
            aria-pressed={config.theme === t.value}
            onClick={() => onTheme(t.value)}
          >
            <span className="timeline-theme-label">{t.label}</span>
            <span className="timeline-theme-description">{t.description}</span>
          </button>
        ))}
      </div>
      <DurationField config={config} onChange={onChange} />
      <label className="timeline-field">
        Timeline Name
        <input value={config.name} onChange={(e) => onChange({ ...config, name: e.target.value })} />
      </label>
      {SWITCHES.map(([key, label]) => (
        <label key={key} className="timeline-check">
          <input type="checkbox" checked={config[key]} onChange={(e) => onChange({ ...config, [key]: e.target.checked })} />
          {label}
        </label>
      ))}
    </section>
  );
}
