// "Watch Together Settings": every change is saved at once with the whole settings. The hotkey is
// captured from the keys held together, saved when the first of them comes up.
import { useState, type KeyboardEvent } from 'react';
import { X } from 'lucide-react';
import type { WatchSettings } from '../../api/watch';
import { addCapturedKey } from './rules';
import { watchStore } from './store';

type Flag = 'require_approval' | 'auto_mute_mic' | 'auto_restore_audio' | 'ptt_enabled';

function HotkeyField({ hotkey, onSave }: { hotkey: string; onSave(hotkey: string): void }) {
  const [keys, setKeys] = useState<string[] | null>(null);
  const capturing = keys !== null;
  const onKeyDown = (e: KeyboardEvent) => {
    if (!capturing) return;
    e.preventDefault();
    e.stopPropagation();
    setKeys(addCapturedKey(keys, e));
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (!capturing || keys.length === 0) return;
    e.preventDefault();
    onSave(keys.join('+'));
    setKeys(null);
  };
  const shown = capturing ? (keys.length ? keys.join(' + ') : 'Press keys...') : hotkey || 'Click to set hotkey';
  return (
    <div className="watch-field">
      <span>PTT Hotkey</span>
      <div
        className={`watch-hotkey${capturing ? ' capturing' : ''}`}
        role="textbox"
        aria-label="PTT Hotkey"
        tabIndex={0}
        onClick={() => setKeys([])}
        onBlur={() => setKeys(null)}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
      >
        {shown}
      </div>
      <small>Click, hold keys together, then release to save</small>
      <small>⚠️ PTT only works when this window has focus</small>
    </div>
  );
}

function InputChoice(props: { label: string; empty: string; value: string; inputs: string[]; onPick(name: string): void }) {
  return (
    <label className="watch-field">
      <span>{props.label}</span>
      <select value={props.value} onChange={(e) => props.onPick(e.target.value)}>
        <option value="">{props.empty}</option>
        {props.inputs.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
    </label>
  );
}

export default function SettingsDialog({ onClose }: { onClose(): void }) {
  const settings = watchStore.use((s) => s.settings);
  const inputs = watchStore.use((s) => s.inputs);
  const { saveSettings } = watchStore.useApi().getState();
  const save = (change: Partial<WatchSettings>) => void saveSettings(change);
  const check = (key: Flag, label: string) => (
    <label className="watch-check">
      <input type="checkbox" checked={settings[key]} onChange={(e) => save({ [key]: e.target.checked })} />
      {label}
    </label>
  );

  return (
    <div className="watch-veil" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="card watch-dialog" role="dialog" aria-label="Watch Together Settings">
        <header>
          <h2>Watch Together Settings</h2>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={onClose}>
            <X size={14} aria-hidden="true" />
          </button>
        </header>
        <label className="watch-field">
          <span>Trigger Command</span>
          <input type="text" value={settings.trigger_command} onChange={(e) => save({ trigger_command: e.target.value })} />
        </label>
        {check('require_approval', 'Require Approval for Submissions')}
        {check('auto_mute_mic', 'Auto-mute Mic While Playing')}
        {check('auto_restore_audio', 'Auto-restore Audio Source Mute State')}
        <small>Saves and restores the audio source's original mute state when playing/stopping</small>
        {settings.auto_mute_mic && (
          <>
            <InputChoice
              label="OBS Mic Source"
              empty="Select mic source..."
              value={settings.mic_source_name}
              inputs={inputs}
              onPick={(name) => save({ mic_source_name: name })}
            />
            <InputChoice
              label="OBS Audio Source (YouTube/Browser)"
              empty="Select audio source..."
              value={settings.audio_source_name}
              inputs={inputs}
              onPick={(name) => save({ audio_source_name: name })}
            />
            <small>The audio source that plays Watch Together videos</small>
          </>
        )}
        {check('ptt_enabled', 'Push-to-Talk (duck audio while talking)')}
        {settings.ptt_enabled && (
          <>
            <HotkeyField hotkey={settings.ptt_hotkey} onSave={(ptt_hotkey) => save({ ptt_hotkey })} />
            <label className="watch-field">
              <span>Audio Duck Level: {settings.ptt_duck_volume}%</span>
              <input
                type="range"
                min={0}
                max={100}
                value={settings.ptt_duck_volume}
                onChange={(e) => save({ ptt_duck_volume: Number(e.target.value) })}
              />
              <small>Volume to reduce video to while speaking</small>
            </label>
          </>
        )}
      </div>
    </div>
  );
}
