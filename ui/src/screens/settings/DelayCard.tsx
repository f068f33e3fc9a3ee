import { useEffect, type KeyboardEvent } from 'react';
import Card from './Card';
import { delayClock, delayText } from './rules';
import { settingsScreenStore } from './store';

// The keys with which a range input changes its value.
const SLIDER_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);

// The broadcast delay, which Twitch gives partners only: read when the card appears, saved when
// the slider is let go, by the mouse or by the keys that moved it.
export default function DelayCard() {
  const delay = settingsScreenStore.use((s) => s.delay);
  const saving = settingsScreenStore.use((s) => s.savingDelay);
  const setDelay = settingsScreenStore.use((s) => s.setDelay);
  const saveDelay = settingsScreenStore.use((s) => s.saveDelay);
  const loadDelay = settingsScreenStore.use((s) => s.loadDelay);
  useEffect(() => {
    void loadDelay();
  }, [loadDelay]);
  const onKeyUp = (e: KeyboardEvent<HTMLInputElement>) => {
    if (SLIDER_KEYS.has(e.key)) void saveDelay();
  };
  return (
    <Card title="Divede Delay">
      <div className="settings-row" data-row="Broadcast Delay">
        <div className="row-text">
          <div className="row-name">Broadcast Delay</div>
          <div className="row-description">{delayText(delay)}</div>
        </div>
        <input
          type="range"
          min={0}
          max={900}
          step={15}
          value={delay}
          aria-label="Broadcast Delay"
          onChange={(e) => setDelay(Number(e.target.value))}
          onMouseUp={saveDelay}
          onKeyUp={onKeyUp}
        />
        <span className="delay-clock">{saving ? 'Saving...' : delayClock(delay)}</span>
      </div>
      <p className="row-note">Delay your broadcast up to 15 minutes. Only available for Twitch Partners.</p>
    </Card>
  );
}
