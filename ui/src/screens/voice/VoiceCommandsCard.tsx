// "Voice Commands": the switch, the wake word, and the streamer's commands with their editor.
import { Pencil, Plus, Trash2 } from 'lucide-react';
import Switch from '../lights/Switch';
import CommandEditor from './CommandEditor';
import { describeAction } from './rules';
import { voiceScreenStore } from './store';

export default function VoiceCommandsCard() {
  const loaded = voiceScreenStore.use((s) => s.status.model_loaded);
  const enabled = voiceScreenStore.use((s) => s.settings.voice_commands_enabled);
  const wakeWord = voiceScreenStore.use((s) => s.settings.wake_word);
  const commands = voiceScreenStore.use((s) => s.commands);
  const editing = voiceScreenStore.use((s) => s.draft !== null);
  const { setVoiceCommandsEnabled, setWakeWord, saveSettings, editCommand, toggleCommand, removeCommand } = voiceScreenStore
    .useApi()
    .getState();
  return (
    <section className="card voice-card" data-card="Voice Commands">
      <div className="voice-card-head">
        <div>
          <h2 className="voice-card-title">Voice Commands</h2>
          <p className="voice-line">Trigger actions by speaking</p>
        </div>
        <button type="button" className="btn" data-testid="add-voice-command" onClick={() => editCommand(null)}>
          <Plus size={14} aria-hidden="true" /> Add
        </button>
      </div>
      <div className="voice-setting">
        <div>
          <div className="voice-label">Enable voice activation</div>
          <div className="voice-line">Say wake word during dictation to trigger commands</div>
        </div>
        <Switch
          label="Enable voice activation"
          checked={enabled}
          readOnly={!loaded}
          onChange={(v) => void setVoiceCommandsEnabled(v)}
        />
      </div>
      {enabled && (
        <label className="voice-field">
          Wake word:
          <input value={wakeWord} onChange={(e) => setWakeWord(e.target.value)} onBlur={() => void saveSettings()} />
        </label>
      )}
      {commands.length === 0 ? (
        <p className="voice-empty">
          No voice commands yet.
          <br />
          Click "Add" to create one.
        </p>
      ) : (
        <ul className="voice-commands">
          {commands.map((c) => (
            <li key={c.id} className={`voice-command${c.enabled ? '' : ' off'}`} data-voice-command={c.id}>
              <div className="voice-command-text">
                <div className="voice-command-trigger">"{c.trigger}"</div>
                <div className="voice-line">→ {describeAction(c)}</div>
              </div>
              <Switch label={`Enable ${c.trigger}`} checked={c.enabled} onChange={() => void toggleCommand(c.id)} />
              <button type="button" className="btn btn-icon" aria-label="Edit" onClick={() => editCommand(c)}>
                <Pencil size={14} aria-hidden="true" />
              </button>
              <button type="button" className="btn btn-icon" aria-label="Delete" onClick={() => void removeCommand(c.id)}>
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {editing && <CommandEditor />}
    </section>
  );
}
