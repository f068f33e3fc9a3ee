import Switch from './Switch';
import { lightsScreenStore } from './store';

// The light-scene rewards' chaos mode; "Queue Mode" only shows its opposite.
export default function ChannelPointsCard() {
  const chaos = lightsScreenStore.use((s) => s.chaos);
  const setChaos = lightsScreenStore.use((s) => s.setChaos);
  return (
    <section className="card lights-card" data-card="Channel Points">
      <h2 className="lights-card-title">Channel Points</h2>
      <div className="lights-setting">
        <div>
          <div className="lights-row-name">Chaos Mode</div>
          <div className="lights-row-line">New redemptions interrupt immediately</div>
        </div>
        <Switch label="Chaos Mode" checked={chaos} danger onChange={(v) => void setChaos(v)} />
      </div>
      <div className="lights-setting">
        <div>
          <div className="lights-row-name">Queue Mode</div>
          <div className="lights-row-line">Redemptions wait their turn</div>
        </div>
        <Switch label="Queue Mode" checked={!chaos} readOnly />
      </div>
    </section>
  );
}
