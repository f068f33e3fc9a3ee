import { DEFAULT_HUE_DURATION, optionalDigits } from './rules';
import { pointsScreenStore } from './store';
import Switch from '../lights/Switch';

export default function WizardSmartHomePanel() {
  const { form, hueAvailable, hueScenes } = pointsScreenStore.use((s) => s.wizard);
  const setForm = pointsScreenStore.use((s) => s.setForm);
  if (!hueAvailable) return <p className="points-warning">Hue is not connected. Please connect to your Hue Bridge first.</p>;
  const permanent = form.hue_duration_seconds === null;
  return (
    <fieldset className="points-panel" data-panel="smarthome">
      <legend>Hue Scene Settings</legend>
      <label>
        Hue Scene
        <select
          value={form.hue_scene_id ?? ''}
          onChange={(e) => {
            const scene = hueScenes.find((s) => s.id === e.target.value);
            setForm({ hue_scene_id: scene?.id ?? null, hue_group_id: scene?.group ?? null });
          }}
        >
          <option value="">Let viewer choose scene...</option>
          {hueScenes.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
      </label>
      {form.hue_scene_id === null && <small>Viewers will be prompted to type a scene name when redeeming</small>}
      <div className="points-duration">
        <label>
          Duration
          <span className="points-inline">
            <input
              inputMode="numeric"
              aria-label="Duration in seconds"
              disabled={permanent}
              value={form.hue_duration_seconds ?? ''}
              onChange={(e) => setForm({ hue_duration_seconds: optionalDigits(e.target.value) })}
            />
            seconds
          </span>
        </label>
        <label className="points-check">
          <input
            type="checkbox"
            checked={permanent}
            onChange={(e) => setForm({ hue_duration_seconds: e.target.checked ? null : DEFAULT_HUE_DURATION })}
          />
          <span>Permanent</span>
        </label>
      </div>
      {!permanent && (
        <label>
          Return to Scene (after duration)
          <select
            value={form.hue_return_scene_id ?? ''}
            onChange={(e) => setForm({ hue_return_scene_id: e.target.value || null })}
          >
            <option value="">No return scene (stay on new scene)</option>
            {hueScenes.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="points-setting">
        <div>
          <div className="points-row-title">Auto-fulfill Redemption</div>
          <div className="points-row-line">Automatically mark as fulfilled after activating scene</div>
        </div>
        <Switch
          label="Auto-fulfill Redemption"
          checked={form.hue_auto_fulfill}
          onChange={(v) => setForm({ hue_auto_fulfill: v })}
        />
      </div>
    </fieldset>
  );
}
