// "Live Subtitles": the switch, a preview in the chosen look, the look sent to the subtitle
// overlay, its address for OBS, and the subtitle model.
import { Check, Copy } from 'lucide-react';
import Switch from '../lights/Switch';
import { useCopy } from '../OverlayAddress';
import { useOverlayPageUrl } from '../overlayPages';
import { SUBTITLE_PRESETS, presetOf } from './presets';
import { subtitleOverlayPath } from './rules';
import { voiceScreenStore } from './store';

const COPIED_MS = 2000;

function Preview() {
  const preset = voiceScreenStore.use((s) => s.look.preset);
  const caption = voiceScreenStore.use((s) => s.caption);
  const enabled = voiceScreenStore.use((s) => s.settings.subtitle_enabled);
  const { look } = presetOf(preset);
  // The card shows the look in small: colour, fill and weight; a backing only for "caption".
  const style = {
    color: look.color,
    textShadow: look.textShadow,
    fontWeight: look.fontWeight,
    fontFamily: look.fontFamily,
    ...(preset === 'rainbow'
      ? { background: look.background, WebkitBackgroundClip: 'text', WebkitTextFillColor: 'transparent' }
      : {}),
    ...(preset === 'caption' ? { background: look.background, padding: '8px 16px', borderRadius: look.borderRadius } : {}),
  };
  return (
    <div className={`voice-preview${preset === 'inverted' ? ' light' : ''}`} data-testid="subtitle-preview">
      <span style={style}>{caption || (enabled ? '🎤 Listening...' : 'Preview text here')}</span>
    </div>
  );
}

export default function SubtitlesCard() {
  const enabled = voiceScreenStore.use((s) => s.settings.subtitle_enabled);
  const subtitleModel = voiceScreenStore.use((s) => s.settings.subtitle_model_size);
  const look = voiceScreenStore.use((s) => s.look);
  const models = voiceScreenStore.use((s) => s.models);
  const { setSubtitlesEnabled, setPreset, setLook, setSubtitleModel } = voiceScreenStore.useApi().getState();
  const downloaded = models.filter((m) => m.downloaded);
  const url = useOverlayPageUrl(subtitleOverlayPath(look.preset));
  const { copied, copy } = useCopy(url, COPIED_MS);
  return (
    <section className="card voice-card" data-card="Live Subtitles">
      <h2 className="voice-card-title">Live Subtitles</h2>
      <p className="voice-line">Real-time captions for your stream</p>
      <div className="voice-setting">
        <div>
          <div className="voice-label">Enable Subtitles</div>
          <div className="voice-line">Continuous speech-to-text overlay</div>
        </div>
        <Switch label="Enable Subtitles" checked={enabled} onChange={(v) => void setSubtitlesEnabled(v)} />
      </div>
      <Preview />
      <div className="voice-label">Style Preset</div>
      <div className="voice-presets">
        {SUBTITLE_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            className={`btn voice-preset${p.id === look.preset ? ' chosen' : ''}`}
            data-preset={p.id}
            onClick={() => void setPreset(p.id)}
          >
            {p.label}
          </button>
        ))}
      </div>
      <div className="voice-background">
        <label className="voice-check">
          <input type="checkbox" checked={look.background} onChange={(e) => void setLook({ background: e.target.checked })} />
          Background
        </label>
        <input
          type="color"
          aria-label="Background colour"
          value={look.color}
          disabled={!look.background}
          onChange={(e) => void setLook({ color: e.target.value })}
        />
        <label className="voice-opacity">
          Opacity
          <input
            type="range"
            min={0}
            max={100}
            value={look.opacity}
            disabled={!look.background}
            onChange={(e) => void setLook({ opacity: Number(e.target.value) })}
          />
          <span>{look.opacity}%</span>
        </label>
      </div>
      <div className="voice-label">OBS Browser Source URL</div>
      <div className="voice-url">
        <code data-testid="subtitle-url">{url}</code>
        <button type="button" className="btn btn-icon" aria-label="Copy" onClick={() => void copy()}>
          {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
        </button>
      </div>
      <label className="voice-field">
        Subtitle Model
        <select
          name="subtitleModel"
          value={downloaded.length === 0 ? '' : subtitleModel}
          disabled={downloaded.length === 0}
          onChange={(e) => void setSubtitleModel(e.target.value)}
        >
          {downloaded.length === 0 ? (
            <option value="">No models downloaded</option>
          ) : (
            downloaded.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name} ({m.size_label})
              </option>
            ))
          )}
        </select>
      </label>
      <p className="voice-line">
        Larger models = better accuracy but higher CPU usage. Distilled models offer the best speed/quality ratio.
      </p>
      <p className="voice-status" data-testid="subtitle-status">
        {enabled ? `✓ Using ${subtitleModel} model` : `○ Will use ${subtitleModel} model`}
      </p>
    </section>
  );
}
