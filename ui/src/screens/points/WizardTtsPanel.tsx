import { useOverlayPageUrl } from '../overlayPages';
import { TTS_OVERLAY_PATH, type WizardForm } from './rules';
import { pointsScreenStore } from './store';
import { speakInPage } from './tts';
import Switch from '../lights/Switch';

const SLIDERS: { key: 'tts_voice_rate' | 'tts_voice_pitch' | 'tts_volume'; label: string; max: number }[] = [
  { key: 'tts_voice_rate', label: 'RATE', max: 1 },
  { key: 'tts_voice_pitch', label: 'PITCH', max: 2 },
  { key: 'tts_volume', label: 'VOLUME', max: 1 },
];

// The page's own voice, so the streamer hears the settings before any reward exists.
function testVoice(form: WizardForm) {
  speakInPage('This is a test of the text to speech system.', {
    rate: form.tts_voice_rate * 2,
    pitch: form.tts_voice_pitch,
    volume: form.tts_volume,
  });
}

export default function WizardTtsPanel() {
  const form = pointsScreenStore.use((s) => s.wizard.form);
  const setForm = pointsScreenStore.use((s) => s.setForm);
  const overlayUrl = useOverlayPageUrl(TTS_OVERLAY_PATH);
  return (
    <fieldset className="points-panel" data-panel="tts">
      <legend>Voice Settings</legend>
      {SLIDERS.map((s) => (
        <label key={s.key}>
          <span className="points-inline">
            {s.label} <span>{Math.round(form[s.key] * 100)}%</span>
          </span>
          <input
            type="range"
            min={0}
            max={s.max}
            step={0.1}
            value={form[s.key]}
            onChange={(e) => setForm({ [s.key]: Number(e.target.value) })}
          />
        </label>
      ))}
      <div className="points-setting">
        <div>
          <div className="points-row-title">Profanity Filter</div>
          <div className="points-row-line">Filter inappropriate words</div>
        </div>
        <Switch
          label="Profanity Filter"
          checked={form.tts_profanity_filter}
          onChange={(v) => setForm({ tts_profanity_filter: v })}
        />
      </div>
      <div className="points-row-title">OBS Browser Source</div>
      <small>Add this URL as a Browser Source in OBS to show TTS messages and play audio on stream.</small>
      <span className="points-inline">
        <input readOnly value={overlayUrl} aria-label="TTS overlay address" />
        <button type="button" className="btn" onClick={() => void navigator.clipboard?.writeText(overlayUrl)}>
          Copy
        </button>
      </span>
      <span className="points-inline">
        <button type="button" className="btn" onClick={() => testVoice(form)}>
          🔊 Test Voice
        </button>
        <button type="button" className="btn" onClick={() => window.open(overlayUrl, '_blank')}>
          👁 Preview Overlay
        </button>
      </span>
    </fieldset>
  );
}
