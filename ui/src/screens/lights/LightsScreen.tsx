// The Smart Lights screen: pairing with the Hue bridge, then its scenes, rooms and lights, and the
// chaos mode of the light-scene rewards.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { AlertCircle, Loader2, Plus, Settings } from 'lucide-react';
import ChannelPointsCard from './ChannelPointsCard';
import LightsCard from './LightsCard';
import PairingCard from './PairingCard';
import QuickScenesCard from './QuickScenesCard';
import ReactiveLightingCard from './ReactiveLightingCard';
import RoomsCard from './RoomsCard';
import SupportedSystemsCard from './SupportedSystemsCard';
import { lightsScreenStore } from './store';
import './lights.css';

function Header({ subtitle, children }: { subtitle: string; children?: React.ReactNode }) {
  return (
    <header className="screen-header lights-header">
      <div>
        <h1 className="screen-title">Smart Lights</h1>
        <p className="screen-subtitle">{subtitle}</p>
      </div>
      {children}
    </header>
  );
}

export default function LightsScreen() {
  const store = lightsScreenStore.useNew();
  const { open, disconnect } = store.getState();
  const loading = useStore(store, (s) => s.loading);
  const connected = useStore(store, (s) => s.connected);
  const commandError = useStore(store, (s) => s.commandError);

  useEffect(() => {
    void open();
  }, [open]);

  let body: React.ReactNode;
  if (loading) {
    body = (
      <>
        <Header subtitle="Loading..." />
        <section className="card lights-card lights-checking">
          <Loader2 size={20} className="spin" aria-hidden="true" />
          <span>Checking connection...</span>
        </section>
      </>
    );
  } else if (!connected) {
    body = (
      <>
        <Header subtitle="Connect your smart lighting system" />
        <SupportedSystemsCard />
        <PairingCard />
      </>
    );
  } else {
    body = (
      <>
        <Header subtitle="Control your Philips Hue lighting">
          <div className="lights-header-actions">
            <span className="lights-connected-pill">Connected</span>
            <button type="button" className="btn" onClick={() => void disconnect()}>
              <Settings size={16} aria-hidden="true" /> Settings
            </button>
            <button type="button" className="btn btn-primary">
              <Plus size={16} aria-hidden="true" /> Add Scene
            </button>
          </div>
        </Header>
        {commandError && (
          <div className="lights-error lights-command-error" role="alert" data-testid="command-error">
            <AlertCircle size={16} aria-hidden="true" />
            <span>{commandError}</span>
          </div>
        )}
        <QuickScenesCard />
        <div className="lights-columns">
          <RoomsCard />
          <LightsCard />
        </div>
        <ChannelPointsCard />
        <ReactiveLightingCard />
      </>
    );
  }

  return (
    <lightsScreenStore.Provider value={store}>
      <div
        className="lights-screen"
        data-screen="/lights"
        data-layout={loading ? 'loading' : connected ? 'connected' : 'pairing'}
      >
        {body}
      </div>
    </lightsScreenStore.Provider>
  );
}
