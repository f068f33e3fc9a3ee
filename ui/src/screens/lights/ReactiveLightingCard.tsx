import Switch from './Switch';

// Shown for what is to come; the switches do nothing yet.
const REACTIONS = [
  { name: 'Follow Alerts', line: 'Flash on events', on: true },
  { name: 'Music Sync', line: 'React to audio', on: false },
  { name: 'Game Sync', line: 'Match game colors', on: false },
];

export default function ReactiveLightingCard() {
  return (
    <section className="card lights-card" data-card="Reactive Lighting">
      <h2 className="lights-card-title">Reactive Lighting</h2>
      {REACTIONS.map((r) => (
        <div key={r.name} className="lights-setting">
          <div>
            <div className="lights-row-name">{r.name}</div>
            <div className="lights-row-line">{r.line}</div>
          </div>
          <Switch label={r.name} checked={r.on} readOnly />
        </div>
      ))}
    </section>
  );
}
