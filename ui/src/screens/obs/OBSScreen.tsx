// The OBS Studio screen: scenes, the frozen-capture restart, stream and record controls with the
// replay buffer, the stream settings and the audio mixer. The OBS store holds what they show.
import { useEffect } from 'react';
import { RefreshCw } from 'lucide-react';
import { usePolling } from '../../hooks/usePolling';
import { useOBSStore } from '../../stores/obsStore';
import { useSettingsStore } from '../../stores/settings';
import AudioMixerCard from './AudioMixerCard';
import DivedeControlsCard from './DivedeControlsCard';
import DivedeSettingsCard from './DivedeSettingsCard';
import NotConnectedCard from './NotConnectedCard';
import ScenesCard from './ScenesCard';
import './obs.css';

const REFRESH_EVERY_MS = 15000;

export default function OBSScreen() {
  const connected = useOBSStore((s) => s.connected);
  const reconnecting = useOBSStore((s) => s.reconnecting);
  const loading = useOBSStore((s) => s.loading);
  const { refresh, syncReplayBuffer } = useOBSStore.getState();
  const autoStartReplayBuffer = useSettingsStore((s) => s.settings.autoStartReplayBuffer);

  // Everything, when shown and connected, then every 15 seconds.
  usePolling(refresh, REFRESH_EVERY_MS, { active: connected });

  // The replay buffer's state when OBS is there, and its automatic start when the setting asks.
  useEffect(() => {
    if (connected) void syncReplayBuffer(autoStartReplayBuffer);
  }, [connected, autoStartReplayBuffer, syncReplayBuffer]);

  return (
    <div className="obs-screen" data-screen="/obs">
      <header className="screen-header obs-header">
        <div>
          <h1 className="screen-title">OBS Studio</h1>
          <p className="screen-subtitle">Control your streaming software</p>
        </div>
        <div className="obs-header-actions">
          <span
            className={connected ? 'obs-badge on' : reconnecting ? 'obs-badge reconnecting' : 'obs-badge'}
            data-testid="obs-connection"
          >
            {connected ? 'Connected' : reconnecting ? 'Reconnecting…' : 'Disconnected'}
          </span>
          <button
            type="button"
            className="obs-button"
            data-testid="obs-refresh"
            disabled={loading || !connected}
            onClick={() => void refresh()}
          >
            <RefreshCw size={14} className={loading ? 'obs-spin' : undefined} aria-hidden="true" /> Refresh
          </button>
        </div>
      </header>

      {!connected ? (
        <NotConnectedCard reconnecting={reconnecting} />
      ) : (
        <>
          <ScenesCard />
          <div className="obs-two-columns">
            <DivedeControlsCard />
            <DivedeSettingsCard />
          </div>
          <AudioMixerCard />
        </>
      )}
    </div>
  );
}
