import { SC_ACTIONS, SC_DURATION_MAX, SC_DURATION_MIN, DEFAULT_SC_DURATION, type DivedeControlAction } from './automationRewards';
import { pointsScreenStore } from './store';

// "Divede Control Action": the OBS action the reward's automation performs, what it acts on, the
// state it sets and how long until it is undone.
export default function WizardDivedeControlPanel() {
  const { form, obsAvailable, obsScenes, sceneItems, sourceFilters } = pointsScreenStore.use((s) => s.wizard);
  const { setForm, loadSceneItems, loadSourceFilters } = pointsScreenStore.useApi().getState();
  if (!obsAvailable) return <p className="points-warning">OBS is not connected. Please connect to OBS first.</p>;
  const action = form.sc_action_type;
  const permanent = form.sc_duration_seconds === null;
  const sceneOptions = obsScenes.map((s) => (
    <option key={s.name} value={s.name}>
      {s.is_active ? `${s.name} (Current)` : s.name}
    </option>
  ));
  const chooseScene = (name: string) => {
    setForm({ sc_scene_name: name || null, sc_source_name: null });
    void loadSceneItems(name);
  };
  return (
    <fieldset className="points-panel" data-panel="interruption">
      <legend>Divede Control Action</legend>
      <div className="points-choices" role="radiogroup" aria-label="Action Type">
        {SC_ACTIONS.map((a) => (
          <button
            key={a.value}
            type="button"
            role="radio"
            aria-checked={action === a.value}
            className={action === a.value ? 'points-choice chosen' : 'points-choice'}
            data-action={a.value}
            onClick={() =>
              setForm({
                sc_action_type: a.value as DivedeControlAction,
                sc_scene_name: null,
                sc_source_name: null,
                sc_filter_name: null,
              })
            }
          >
            <strong>{a.label}</strong>
            <small>{a.line}</small>
          </button>
        ))}
      </div>

      {action === 'toggle_filter' && (
        <>
          <label>
            Source Name (type the OBS source name)
            <input
              data-field="sc-source"
              placeholder="e.g., Webcam"
              value={form.sc_source_name ?? ''}
              onChange={(e) => {
                setForm({ sc_source_name: e.target.value || null, sc_filter_name: null });
                void loadSourceFilters(e.target.value);
              }}
            />
          </label>
          {sourceFilters.length > 0 && (
            <label>
              Filter
              <select
                data-field="sc-filter"
                value={form.sc_filter_name ?? ''}
                onChange={(e) => setForm({ sc_filter_name: e.target.value || null })}
              >
                <option value="">Select a filter...</option>
                {sourceFilters.map((f) => (
                  <option key={f.filter_name} value={f.filter_name}>
                    {f.filter_name} ({f.filter_kind})
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      )}

      {action === 'toggle_source' && (
        <>
          <label>
            Scene
            <select data-field="sc-scene" value={form.sc_scene_name ?? ''} onChange={(e) => chooseScene(e.target.value)}>
              <option value="">Select a scene...</option>
              {sceneOptions}
            </select>
          </label>
          {sceneItems.length > 0 && (
            <label>
              Source
              <select
                data-field="sc-item"
                value={form.sc_source_name ?? ''}
                onChange={(e) => setForm({ sc_source_name: e.target.value || null })}
              >
                <option value="">Select a source...</option>
                {sceneItems.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      )}

      {action === 'switch_scene' && (
        <label>
          Target Scene
          <select
            data-field="sc-target"
            value={form.sc_scene_name ?? ''}
            onChange={(e) => setForm({ sc_scene_name: e.target.value || null })}
          >
            <option value="">Select a scene...</option>
            {sceneOptions}
          </select>
        </label>
      )}

      {(action === 'toggle_filter' || action === 'toggle_source') && (
        <div className="points-inline">
          <span>
            {form.sc_enabled ? 'Enable' : 'Disable'} on redeem
            <small>
              {' '}
              {action === 'toggle_filter'
                ? `Filter will be ${form.sc_enabled ? 'enabled' : 'disabled'} when redeemed`
                : `Source will be ${form.sc_enabled ? 'shown' : 'hidden'} when redeemed`}
            </small>
          </span>
          <button type="button" className="btn" data-field="sc-enabled" onClick={() => setForm({ sc_enabled: !form.sc_enabled })}>
            {form.sc_enabled ? 'ENABLE' : 'DISABLE'}
          </button>
        </div>
      )}

      <label>
        Duration (auto-revert)
        <span className="points-inline">
          <input
            type="number"
            data-field="sc-duration"
            min={SC_DURATION_MIN}
            max={SC_DURATION_MAX}
            disabled={permanent}
            value={form.sc_duration_seconds ?? ''}
            onChange={(e) => setForm({ sc_duration_seconds: e.target.value === '' ? null : Number(e.target.value) })}
          />
          seconds
          <label className="points-inline">
            <input
              type="checkbox"
              data-field="sc-permanent"
              checked={permanent}
              onChange={(e) => setForm({ sc_duration_seconds: e.target.checked ? null : DEFAULT_SC_DURATION })}
            />
            Permanent
          </label>
        </span>
      </label>
      <small>
        {permanent
          ? 'Change will be permanent until manually reverted'
          : `Will automatically revert after ${form.sc_duration_seconds} seconds`}
      </small>
    </fieldset>
  );
}
