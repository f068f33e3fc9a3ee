import { useState } from 'react';
import * as settingsApi from '../../api/settings';
import Card from './Card';
import { usePlatformStore } from '../../stores/platformStore';
import { captureKeys, chordText, hotkeyFromKeys } from './rules';
import { settingsScreenStore } from './store';

// The focus-mode hotkey, captured from the keys pressed; a chord the back end refuses is put back.
export default function HotkeyCard() {
  const hotkey = settingsScreenStore.use((s) => s.focusHotkey);
  const setHotkey = settingsScreenStore.use((s) => s.setFocusHotkey);
  const [capturing, setCapturing] = useState(false);
  const [keys, setKeys] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  const stop = () => {
    setCapturing(false);
    setKeys([]);
  };
  const platform = usePlatformStore((s) => s.platform);
  const shown = capturing
    ? keys.length
      ? chordText(keys.join('+'), platform)
      : 'Press keys...'
    : hotkey
      ? chordText(hotkey, platform)
      : 'Click to set';
  return (
    <Card title="Keyboard Shortcuts">
      <div className="settings-row" data-row="Focus Mode">
        <div className="row-text">
          <div className="row-name">Focus Mode</div>
        </div>
        <button
          className={`hotkey-box${capturing ? ' hotkey-box-capturing' : ''}`}
          onClick={() => setCapturing(true)}
          onBlur={stop}
          onKeyDown={(e) => {
            if (!capturing) return;
            e.preventDefault();
            e.stopPropagation();
            setKeys(captureKeys(e));
          }}
          onKeyUp={(e) => {
            if (!capturing) return;
            e.preventDefault();
            e.stopPropagation();
            const text = hotkeyFromKeys(keys);
            if (text === null) return;
            const previous = hotkey;
            setHotkey(text);
            setError(null);
            stop();
            settingsApi.setFocusModeHotkey(text).catch((err) => {
              console.error('Failed to set focus mode hotkey:', err);
              setHotkey(previous);
              setError(String(err));
            });
          }}
        >
          {shown}
        </button>
      </div>
      {error && <div className="row-error">{error}</div>}
    </Card>
  );
}
