// Finding the bridge and pairing with it through its link button.
import { AlertCircle, Check, Link2, Loader2, Search } from 'lucide-react';
import { bridgesFoundText } from './rules';
import { lightsScreenStore } from './store';

const STEPS = [
  { title: 'Discover Bridge', line: 'Make sure your Hue Bridge is powered on and connected to your network' },
  { title: 'Press Link Button', line: 'Press the button on top of your Hue Bridge when prompted' },
  { title: 'Start Controlling', line: 'Control your lights directly from Corvuline' },
];

function ErrorBox({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="lights-error" role="alert" data-testid="pairing-error">
      <AlertCircle size={16} aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

function DiscoverStep() {
  const { discover, choose } = lightsScreenStore.useApi().getState();
  const bridges = lightsScreenStore.use((s) => s.bridges);
  const discovering = lightsScreenStore.use((s) => s.discovering);
  const error = lightsScreenStore.use((s) => s.error);
  const found = bridges.length > 0;
  return (
    <>
      <ol className="lights-steps">
        {STEPS.map((step, i) => {
          const state = i === 0 ? (found ? 'complete' : 'active') : 'waiting';
          return (
            <li key={step.title} className={`lights-step ${state}`} data-step-state={state}>
              <span className="lights-step-number">{state === 'complete' ? <Check size={14} aria-label="Done" /> : i + 1}</span>
              <div>
                <div className="lights-step-title">{step.title}</div>
                <div className="lights-step-line">{step.line}</div>
              </div>
            </li>
          );
        })}
      </ol>
      {found ? (
        <div className="lights-bridges">
          <p>{bridgesFoundText(bridges.length)}</p>
          {bridges.map((b) => (
            <div key={b.id} className="lights-bridge" data-bridge={b.ip}>
              <div>
                <div className="lights-bridge-name">{b.name}</div>
                <div className="lights-bridge-ip">{b.ip}</div>
              </div>
              <button type="button" className="btn btn-primary" onClick={() => choose(b)}>
                Connect
              </button>
            </div>
          ))}
        </div>
      ) : (
        <>
          <button
            type="button"
            className="btn btn-primary lights-discover"
            disabled={discovering}
            onClick={() => void discover()}
          >
            {discovering ? <Loader2 size={16} className="spin" aria-hidden="true" /> : <Search size={16} aria-hidden="true" />}
            {discovering ? 'Searching...' : 'Discover Hue Bridge'}
          </button>
          <ErrorBox text={error} />
        </>
      )}
    </>
  );
}

function LinkStep() {
  const { back, link } = lightsScreenStore.useApi().getState();
  const linking = lightsScreenStore.use((s) => s.linking);
  const error = lightsScreenStore.use((s) => s.error);
  return (
    <div className="lights-link">
      <div className={`lights-link-icon${linking ? ' pulsing' : ''}`}>
        <Link2 size={40} aria-hidden="true" />
      </div>
      <h3>Press the Link Button</h3>
      <p>Press the large button on top of your Hue Bridge, then click the button below within 30 seconds.</p>
      <div className="lights-link-buttons">
        <button type="button" className="btn" onClick={back}>
          Back
        </button>
        <button
          type="button"
          className="btn btn-primary"
          data-testid="link-bridge"
          disabled={linking}
          onClick={() => void link()}
        >
          {linking ? 'Connecting...' : 'I Pressed the Button'}
        </button>
      </div>
      <ErrorBox text={error} />
    </div>
  );
}

export default function PairingCard() {
  const step = lightsScreenStore.use((s) => s.step);
  return (
    <section className="card lights-card" data-card="Connect Philips Hue">
      <h2 className="lights-card-title">Connect Philips Hue</h2>
      {step === 'link' ? <LinkStep /> : <DiscoverStep />}
    </section>
  );
}
