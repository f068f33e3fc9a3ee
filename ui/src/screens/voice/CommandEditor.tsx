// The voice command editor: what is said after the wake word, and what it does.
import { useOBSStore } from '../../stores/obsStore';
import { ACTION_TYPES, FALLBACK_SCENES, OBS_CONTROLS, draftComplete } from './rules';
import { voiceScreenStore } from './store';

export default function CommandEditor() {
  const draft = voiceScreenStore.use((s) => s.draft);
  const scenes = voiceScreenStore.use((s) => s.scenes);
  const obsConnected = useOBSStore((s) => s.connected);
  const { changeDraft, closeEditor, confirmDraft } = voiceScreenStore.useApi().getState();
  if (!draft) return null;
  const isNew = draft.id === null;
  const sceneChoices = scenes.length > 0 ? scenes : FALLBACK_SCENES;
  return (
    <div className="dialog-backdrop" onClick={closeEditor}>
      <div
        className="card dialog voice-editor"
        role="dialog"
        aria-label={isNew ? 'Add Voice Command' : 'Edit Command'}
        onClick={(e) => e.stopPropagation()}
      >
        <h2>{isNew ? 'Add Voice Command' : 'Edit Command'}</h2>
        <p className="voice-line">{isNew ? 'Create a new voice-activated command' : 'Modify voice trigger and action'}</p>
        <label>
          Voice Trigger
          <input
            name="trigger"
            placeholder="e.g., switch to main"
            value={draft.trigger}
            onChange={(e) => changeDraft({ trigger: e.target.value })}
          />
        </label>
        <small>What you'll say after 'Hey Divede'</small>
        <label>
          Action Type
          <select name="actionType" value={draft.actionType} onChange={(e) => changeDraft({ actionType: e.target.value })}>
            {ACTION_TYPES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
        {draft.actionType === 'switch_scene' && (
          <>
            <label>
              Scene
              <select name="actionValue" value={draft.actionValue} onChange={(e) => changeDraft({ actionValue: e.target.value })}>
                {draft.actionValue === '' && <option value="">Select a scene...</option>}
                {sceneChoices.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
            </label>
            {scenes.length === 0 && !obsConnected && (
              <small className="voice-warning">⚠️ Connect to OBS to see your actual scenes</small>
            )}
          </>
        )}
        {draft.actionType === 'obs_control' && (
          <label>
            Action
            <select name="actionValue" value={draft.actionValue} onChange={(e) => changeDraft({ actionValue: e.target.value })}>
              {OBS_CONTROLS.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
        )}
        {draft.actionType === 'hue_control' && (
          <>
            <label>
              Brightness %
              <input
                name="actionValue"
                type="number"
                min={0}
                max={100}
                placeholder="50"
                value={draft.actionValue}
                onChange={(e) => changeDraft({ actionValue: e.target.value })}
              />
            </label>
            <small>0 = off, 100 = full brightness</small>
          </>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={closeEditor}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-testid="confirm-voice-command"
            disabled={!draftComplete(draft)}
            onClick={() => void confirmDraft()}
          >
            {isNew ? 'Add Command' : 'Save Changes'}
          </button>
        </div>
      </div>
    </div>
  );
}
