import { Lightbulb } from 'lucide-react';

const SYSTEMS = [
  { name: 'Philips Hue', badge: 'Supported', line: 'Full color control, scenes, and effects', ready: true },
  { name: 'LIFX', badge: 'Coming Soon', line: 'WiFi-based color bulbs', ready: false },
  { name: 'Nanoleaf', badge: 'Coming Soon', line: 'Light panels and shapes', ready: false },
];

export default function SupportedSystemsCard() {
  return (
    <section className="card lights-card" data-card="Supported Systems">
      <h2 className="lights-card-title">Supported Systems</h2>
      <div className="lights-systems">
        {SYSTEMS.map((s) => (
          <div key={s.name} className={`lights-system${s.ready ? '' : ' dimmed'}`} data-system={s.name}>
            <Lightbulb size={22} aria-hidden="true" />
            <div className="lights-system-name">{s.name}</div>
            <span className={`lights-badge${s.ready ? ' ready' : ''}`}>{s.badge}</span>
            <div className="lights-system-line">{s.line}</div>
          </div>
        ))}
      </div>
    </section>
  );
}
