// The "TTS Queue" panel of the Queue tab: the waiting messages oldest first, the settings form and
// the way to a test message.
import { Play, Plus, Settings, X } from 'lucide-react';
import Switch from '../lights/Switch';
import TtsTestDialog from './TtsTestDialog';
import { pointsScreenStore } from './store';
import { percentLabel } from './tts';

function TtsSettingsForm() {
  const settings = pointsScreenStore.use((s) => s.ttsSettings);
  const { changeTtsSettings, saveTtsSettings } = pointsScreenStore.useApi().getState();
  const sliders = [
    { key: 'voice_rate' as const, label: 'Voice Rate' },
    { key: 'volume' as const, label: 'Volume' },
  ];
  return (
    <div className="points-tts-form" data-testid="tts-settings">
      <div className="points-setting">
        <span className="points-row-title">Enabled</span>
        <Switch label="Enabled" checked={settings.enabled} onChange={(enabled) => changeTtsSettings({ enabled })} />
      </div>
      <div className="points-setting">
        <span className="points-row-title">Profanity Filter</span>
        <Switch
          label="Profanity Filter"
          checked={settings.profanity_filter}
          onChange={(profanity_filter) => changeTtsSettings({ profanity_filter })}
        />
      </div>
      {sliders.map((s) => (
        <label key={s.key} className="points-tts-slider">
          {percentLabel(s.label, settings[s.key])}
          <input
            type="range"
            min={0}
            max={1}
            step={0.1}
            aria-label={s.label}
            value={settings[s.key]}
            onChange={(e) => changeTtsSettings({ [s.key]: Number(e.target.value) })}
          />
        </label>
      ))}
      <button type="button" className="btn btn-primary" onClick={() => void saveTtsSettings()}>
        Save Settings
      </button>
    </div>
  );
}

export default function TtsQueuePanel() {
  const queue = pointsScreenStore.use((s) => s.ttsQueue);
  const formOpen = pointsScreenStore.use((s) => s.ttsFormOpen);
  const testOpen = pointsScreenStore.use((s) => s.ttsTestOpen);
  const { setTtsForm, setTtsTest, removeFromTtsQueue, playNextTts } = pointsScreenStore.useApi().getState();
  return (
    <section className="card points-card" data-card="TTS Queue">
      <h2 className="points-card-title points-tts-head">
        <span>TTS Queue {queue.length > 0 && <span className="points-count">{queue.length}</span>}</span>
        <span className="points-row-actions">
          <button
            type="button"
            className="btn"
            title="Add test TTS message"
            data-testid="tts-test"
            onClick={() => setTtsTest(true)}
          >
            <Plus size={14} aria-hidden="true" /> Test
          </button>
          <button
            type="button"
            className="btn btn-icon"
            title="Settings"
            aria-label="Settings"
            onClick={() => setTtsForm(!formOpen)}
          >
            <Settings size={14} aria-hidden="true" />
          </button>
        </span>
      </h2>
      {formOpen && <TtsSettingsForm />}
      {queue.length === 0 ? (
        <p className="points-empty">TTS queue is empty</p>
      ) : (
        <ul className="points-rows">
          {queue.map((m, i) => (
            <li key={m.id} className={`points-row points-tts-row${i === 0 ? ' first' : ''}`} data-tts={m.id}>
              <span className="points-tts-position">#{i + 1}</span>
              <div className="points-row-text">
                <div className="points-row-title">{m.user_name}</div>
                <div className="points-input">"{m.text}"</div>
              </div>
              <div className="points-row-actions">
                {i === 0 && (
                  <button type="button" className="btn btn-primary" onClick={() => void playNextTts()}>
                    <Play size={14} aria-hidden="true" /> Play Next
                  </button>
                )}
                <button type="button" className="btn btn-icon" aria-label="Remove" onClick={() => void removeFromTtsQueue(m.id)}>
                  <X size={14} aria-hidden="true" />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {testOpen && <TtsTestDialog />}
    </section>
  );
}
