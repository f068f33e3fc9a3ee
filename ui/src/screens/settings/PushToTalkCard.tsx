import { useEffect, useRef, useState, type ReactNode } from 'react';
import { captureBoxText, mouseHotkey, onKeyUp, pendingNames } from '../../ptt/capture';
import { useOBSStore } from '../../stores/obsStore';
import { usePlatformStore } from '../../stores/platformStore';
import { useSettingsStore } from '../../stores/settings';
import Card from './Card';
import { chordText } from './rules';
import Toggle from './Toggle';

// The push-to-talk hotkey: a key chord, or a middle, back or forward click anywhere in the window
// while capturing.
function PttHotkeyBox() {
  const hotkey = useSettingsStore((s) => s.settings.globalPttHotkey);
  const platform = usePlatformStore((s) => s.platform);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const [capturing, setCapturing] = useState(false);
  const [pending, setPending] = useState<string[]>([]);
  const box = useRef<HTMLButtonElement>(null);

  const start = () => {
    setCapturing(true);
    setPending([]);
  };
  const stop = () => {
    setCapturing(false);
    setPending([]);
  };

  useEffect(() => {
    if (!capturing) return;
    const onMouseDown = (e: MouseEvent) => {
      const text = mouseHotkey(e.button);
      if (!text) return;
      e.preventDefault();
      console.log('🖱️ Mouse button pressed:', e.button);
      console.log('🖱️ Setting PTT hotkey to:', text);
      setSetting('globalPttHotkey', text);
      stop();
      box.current?.blur();
    };
    window.addEventListener('mousedown', onMouseDown, true);
    return () => window.removeEventListener('mousedown', onMouseDown, true);
  }, [capturing, setSetting]);

  return (
    <button
      ref={box}
      className={`hotkey-box${capturing ? ' hotkey-box-capturing' : ''}`}
      aria-label="PTT Hotkey"
      onFocus={start}
      onMouseDown={() => {
        if (!capturing) start();
      }}
      onBlur={stop}
      onKeyDown={(e) => {
        if (!capturing) return;
        e.preventDefault();
        e.stopPropagation();
        setPending(pendingNames(e));
      }}
      onKeyUp={() => {
        if (!capturing) return;
        const { done, hotkey: text } = onKeyUp(pending);
        if (!done) return;
        if (text) setSetting('globalPttHotkey', text);
        stop();
      }}
    >
      {chordText(captureBoxText(capturing, pending, hotkey), platform)}
    </button>
  );
}

// One row of the card: its name and line, and the control.
function Row({ row, name, line, children }: { row: string; name: string; line: string; children: ReactNode }) {
  return (
    <div className="settings-row" data-row={row}>
      <div className="row-text">
        <div className="row-name">{name}</div>
        <div className="row-description">{line}</div>
      </div>
      {children}
    </div>
  );
}

function Slider({ label, line, value, onChange }: { label: string; line: string; value: number; onChange(v: number): void }) {
  return (
    <Row row={label} name={`${label}: ${value}%`} line={line}>
      <input type="range" min={0} max={100} value={value} aria-label={label} onChange={(e) => onChange(Number(e.target.value))} />
    </Row>
  );
}

function SourceSelect({
  label,
  line,
  value,
  sources,
  onChange,
}: {
  label: string;
  line: string;
  value: string;
  sources: string[];
  onChange(v: string): void;
}) {
  return (
    <Row row={label} name={label} line={line}>
      <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">Select source...</option>
        {sources.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
    </Row>
  );
}

export default function PushToTalkCard() {
  const settings = useSettingsStore((s) => s.settings);
  const setSetting = useSettingsStore((s) => s.setSetting);
  const obsConnected = useOBSStore((s) => s.connected);
  const sources = useOBSStore((s) => s.sources);
  const loadSources = useOBSStore((s) => s.loadSources);

  // The card lists the audio sources while OBS is connected.
  useEffect(() => {
    if (obsConnected) void loadSources();
  }, [obsConnected, loadSources]);

  return (
    <Card title="Push-to-Talk / Audio Duck">
      <Toggle
        label="Enable Global PTT"
        line="Hold hotkey to unmute mic and duck audio"
        value={settings.globalPttEnabled}
        onChange={(v) => setSetting('globalPttEnabled', v)}
      />
      {settings.globalPttEnabled && (
        <>
          <Row row="PTT Hotkey" name="PTT Hotkey" line="Click to set new hotkey">
            <PttHotkeyBox />
          </Row>
          <Slider
            label="Duck Volume"
            line="How much to lower audio when talking"
            value={settings.globalPttDuckVolume}
            onChange={(v) => setSetting('globalPttDuckVolume', v)}
          />
          <Slider
            label="Beep Volume"
            line="PTT activation sound volume"
            value={settings.pttBeepVolume}
            onChange={(v) => setSetting('pttBeepVolume', v)}
          />
          <SourceSelect
            label="Mic Source (OBS)"
            line="OBS input to unmute when talking"
            value={settings.globalPttMicSource}
            sources={sources}
            onChange={(v) => setSetting('globalPttMicSource', v)}
          />
          <SourceSelect
            label="Audio Source (OBS)"
            line="OBS input to duck when talking"
            value={settings.globalPttAudioSource}
            sources={sources}
            onChange={(v) => setSetting('globalPttAudioSource', v)}
          />
        </>
      )}
    </Card>
  );
}
