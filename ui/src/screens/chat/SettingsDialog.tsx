import { X } from 'lucide-react';
import Switch from '../lights/Switch';
import { bubbleLinesLabel } from './rules';
import { chatScreenStore } from './store';

function Slider(p: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  shown: string;
  note?: string;
  onChange(value: number): void;
}) {
  return (
    <label className="chat-slider" data-slider={p.label}>
      <span className="chat-slider-head">
        <span>{p.label}</span>
        <span className="chat-slider-value">{p.shown}</span>
      </span>
      <input
        type="range"
        aria-label={p.label}
        min={p.min}
        max={p.max}
        step={p.step ?? 1}
        value={p.value}
        onChange={(e) => p.onChange(Number(e.target.value))}
      />
      {p.note && <small>{p.note}</small>}
    </label>
  );
}

function SwitchRow(p: { label: string; line?: string; checked: boolean; onChange(): void }) {
  return (
    <div className="chat-switch-row">
      <div>
        <div className="chat-switch-label">{p.label}</div>
        {p.line && <small>{p.line}</small>}
      </div>
      <Switch label={p.label} checked={p.checked} onChange={p.onChange} />
    </div>
  );
}

// "Chat Settings": the floating bubbles, the in-app list, and the OBS overlay's width.
export default function SettingsDialog() {
  const settings = chatScreenStore.use((s) => s.settings);
  const bubbles = chatScreenStore.use((s) => s.bubbles);
  const { setDialog, toggleBubbles, setBubbleDuration, setBubbleLines, setLocal, saveSetting } = chatScreenStore
    .useApi()
    .getState();
  const close = () => setDialog(false);
  return (
    <div className="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div className="card dialog chat-settings" role="dialog" aria-label="Chat Settings">
        <div className="chat-dialog-head">
          <h2>Chat Settings</h2>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={close}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>

        <section data-section="Chat Bubbles">
          <h3>Chat Bubbles</h3>
          <SwitchRow
            label="Enable Chat Bubbles"
            line="Floating popup pills for new messages"
            checked={bubbles.enabled}
            onChange={() => void toggleBubbles()}
          />
          {bubbles.enabled && (
            <div className="chat-slider-pair">
              <Slider
                label="Duration"
                min={3}
                max={15}
                value={bubbles.duration}
                shown={`${bubbles.duration}s`}
                onChange={(v) => void setBubbleDuration(v)}
              />
              <Slider
                label="Max Lines"
                min={1}
                max={10}
                value={bubbles.lines}
                shown={bubbleLinesLabel(bubbles.lines)}
                onChange={(v) => void setBubbleLines(v)}
              />
            </div>
          )}
        </section>

        <section data-section="In-App Chat">
          <h3>In-App Chat</h3>
          <SwitchRow
            label="Show Timestamps"
            checked={settings.show_timestamps}
            onChange={() => setLocal({ show_timestamps: !settings.show_timestamps })}
          />
          <Slider
            label="Font Size"
            min={10}
            max={24}
            value={settings.font_size}
            shown={`${settings.font_size}px`}
            onChange={(v) => void saveSetting({ font_size: v })}
          />
          <Slider
            label="Max Messages"
            min={50}
            max={500}
            step={50}
            value={settings.max_messages}
            shown={String(settings.max_messages)}
            onChange={(v) => setLocal({ max_messages: v })}
          />
        </section>

        <section data-section="OBS Overlay">
          <h3>OBS Overlay</h3>
          <Slider
            label="Message Width"
            min={200}
            max={600}
            step={50}
            value={settings.message_max_width}
            shown={`${settings.message_max_width}px`}
            note="Controls word wrap in the OBS browser source"
            onChange={(v) => void saveSetting({ message_max_width: v })}
          />
        </section>

        <div className="dialog-buttons">
          <button type="button" className="btn btn-primary" onClick={close}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
