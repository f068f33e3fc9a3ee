// Changes a reward on Twitch. The limits are shown as on the platform but are not sent.
import { useState } from 'react';
import { digitsOnly, optionalDigits } from './rules';
import { pointsScreenStore } from './store';

export default function EditRewardDialog() {
  const edit = pointsScreenStore.use((s) => s.edit);
  const title = pointsScreenStore.use((s) => s.editing?.title ?? '');
  const { changeEdit, closeEdit, saveEdit, testVoice } = pointsScreenStore.useApi().getState();
  const [limits, setLimits] = useState<{ divede: number | null; user: number | null }>({ divede: null, user: null });
  if (!edit) return null;
  return (
    <div className="dialog-backdrop" onClick={closeEdit}>
      <div className="card dialog points-dialog" role="dialog" aria-label="Edit Reward" onClick={(e) => e.stopPropagation()}>
        <h2 className="points-card-title">Edit Reward</h2>
        <div className="points-dialog-pair">
          <label>
            Cost
            <input
              inputMode="numeric"
              value={String(edit.cost)}
              onChange={(e) => changeEdit({ cost: digitsOnly(e.target.value) })}
            />
          </label>
          <label>
            Color
            <input
              type="color"
              value={edit.background_color}
              onChange={(e) => changeEdit({ background_color: e.target.value })}
            />
          </label>
        </div>
        <label>
          Title *
          <input value={edit.title} onChange={(e) => changeEdit({ title: e.target.value })} />
        </label>
        <label>
          Description
          <input value={edit.description} onChange={(e) => changeEdit({ description: e.target.value })} />
        </label>
        <label>
          User Prompt
          <input value={edit.prompt} onChange={(e) => changeEdit({ prompt: e.target.value })} />
        </label>
        <div className="points-dialog-pair">
          <label>
            Max Per Divede
            <input
              inputMode="numeric"
              placeholder="Unlimited"
              value={limits.divede ?? ''}
              onChange={(e) => setLimits({ ...limits, divede: optionalDigits(e.target.value) })}
            />
          </label>
          <label>
            Max Per User
            <input
              inputMode="numeric"
              placeholder="Unlimited"
              value={limits.user ?? ''}
              onChange={(e) => setLimits({ ...limits, user: optionalDigits(e.target.value) })}
            />
          </label>
        </div>
        <label className="points-check">
          <input
            type="checkbox"
            checked={edit.skip_request_queue}
            onChange={(e) => changeEdit({ skip_request_queue: e.target.checked })}
          />
          <span>
            Skip Approval Queue
            <small>Automatically fulfill redemptions without manual approval</small>
          </span>
        </label>
        {title.toLowerCase().includes('tts') && (
          <div className="points-tts-test" data-testid="tts-test-voice">
            <div>
              <div className="points-row-title">🔊 Test Text-to-Speech</div>
              <small>Hear a sample of the TTS voice settings</small>
            </div>
            <button type="button" className="btn" onClick={testVoice}>
              Test Voice
            </button>
          </div>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={closeEdit}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={edit.title.trim() === ''} onClick={() => void saveEdit()}>
            Save Changes
          </button>
        </div>
      </div>
    </div>
  );
}
