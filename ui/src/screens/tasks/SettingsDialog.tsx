// The settings dialog: what the screen lists and how the tasks overlay looks. Every control changes
// the screen's copy at once; only "Save Changes" stores it.
import type { TaskListSettings } from '../../api/tasks';
import { OVERLAY_THEMES } from './rules';
import { taskListStore } from './store';

const SWITCHES = [
  ['show_completed_tasks', 'Show completed tasks'],
  ['show_archived_projects', 'Show archived projects'],
] as const;

export default function SettingsDialog({ settings, onClose }: { settings: TaskListSettings; onClose(): void }) {
  const { setSettings, saveSettings } = taskListStore.useApi().getState();
  const percent = Math.round(settings.overlay_opacity * 100);
  return (
    <div className="tasks-veil" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="card tasks-dialog" role="dialog" aria-label="Settings">
        <h2>Settings</h2>
        {SWITCHES.map(([key, label]) => (
          <label key={key} className="tasks-check">
            <input type="checkbox" checked={settings[key]} onChange={(e) => setSettings({ [key]: e.target.checked })} />
            {label}
          </label>
        ))}
        <h3>OBS Overlay Theme</h3>
        <div className="tasks-themes">
          {OVERLAY_THEMES.map((t) => (
            <button
              key={t.value}
              type="button"
              className={`btn${settings.overlay_theme === t.value ? ' btn-primary' : ''}`}
              aria-pressed={settings.overlay_theme === t.value}
              onClick={() => setSettings({ overlay_theme: t.value })}
            >
              {t.label}
            </button>
          ))}
        </div>
        <label className="tasks-opacity">
          Overlay Opacity
          <span className="tasks-opacity-row">
            <input
              type="range"
              min={0}
              max={100}
              value={percent}
              onChange={(e) => setSettings({ overlay_opacity: Number(e.target.value) / 100 })}
            />
            <span>{percent}%</span>
          </span>
        </label>
        <p className="tasks-note">💡 The OBS overlay displays whichever project is currently selected in the Task List.</p>
        <div className="tasks-form-buttons">
          <button type="button" className="btn btn-primary" onClick={() => void saveSettings().then((ok) => ok && onClose())}>
            Save Changes
          </button>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
