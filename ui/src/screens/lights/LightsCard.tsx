import { Power } from 'lucide-react';
import Brightness from './Brightness';
import { lightsScreenStore } from './store';

export default function LightsCard() {
  const lights = lightsScreenStore.use((s) => s.lights);
  const { toggleLight, moveLight } = lightsScreenStore.useApi().getState();
  return (
    <section className="card lights-card" data-card="Individual Lights">
      <h2 className="lights-card-title">Individual Lights</h2>
      {lights.map((light) => (
        <div key={light.id} className={`lights-row${light.on ? '' : ' off'}`} data-light={light.id} data-on={light.on}>
          <div className="lights-row-head">
            <span className={`lights-dot${light.on ? ' on' : ''}`} aria-hidden="true" />
            <div className="lights-row-name">{light.name}</div>
            <button
              type="button"
              className={`btn btn-icon lights-power${light.on ? ' on' : ''}`}
              aria-label={`${light.name} power`}
              aria-pressed={light.on}
              onClick={() => void toggleLight(light)}
            >
              <Power size={16} aria-hidden="true" />
            </button>
          </div>
          <Brightness
            label={`${light.name} brightness`}
            value={light.brightness}
            disabled={!light.on}
            onChange={(v) => moveLight(light.id, v)}
          />
        </div>
      ))}
    </section>
  );
}
