import Switch from '../lights/Switch';
import { pointsScreenStore } from './store';

export default function ChaosCard() {
  const lightsChaos = pointsScreenStore.use((s) => s.lightsChaos);
  const sceneChaos = pointsScreenStore.use((s) => s.sceneChaos);
  const ttsChaos = pointsScreenStore.use((s) => s.ttsSettings.chaos_mode);
  const { setLightsChaos, setSceneChaos, setTtsChaos } = pointsScreenStore.useApi().getState();
  const rows = [
    {
      name: 'Lights Chaos',
      line: 'New light redemptions interrupt active ones immediately',
      value: lightsChaos,
      set: setLightsChaos,
    },
    { name: 'Scene Chaos', line: 'New scene switches interrupt active ones immediately', value: sceneChaos, set: setSceneChaos },
    { name: 'TTS Chaos', line: 'Multiple TTS messages play at the same time (overlap)', value: ttsChaos, set: setTtsChaos },
  ];
  return (
    <section className="card points-card" data-card="Chaos Mode">
      <h2 className="points-card-title">Chaos Mode</h2>
      <p className="points-line">
        When chaos mode is enabled for a category, new redemptions will immediately interrupt any active redemption instead of
        waiting in the queue. This creates a fun, chaotic experience where viewers can constantly change things!
      </p>
      {rows.map((r) => (
        <div key={r.name} className="points-setting" data-chaos={r.name}>
          <div>
            <div className="points-row-title">{r.name}</div>
            <div className="points-row-line">{r.line}</div>
          </div>
          <Switch label={r.name} checked={r.value} danger onChange={(v) => void r.set(v)} />
        </div>
      ))}
      <p className="points-note">
        <strong>How it works:</strong> Each category is independent. If someone redeems lights, then TTS, then scene switch, then
        lights again - only the second lights redemption will interrupt the first one (if Lights Chaos is enabled). TTS and scene
        switches remain unaffected.
      </p>
    </section>
  );
}
