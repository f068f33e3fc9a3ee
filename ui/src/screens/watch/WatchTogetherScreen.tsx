// The Watch Together screen: the shared video queue that chat fills, its playback and volume, the
// OBS scene to show it in and the watch page's address, the settings, and push-to-talk ducking.
import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { useStore } from 'zustand';
import { AlertTriangle, Settings } from 'lucide-react';
import { usePolling } from '../../hooks/usePolling';
import { useOBSStore } from '../../stores/obsStore';
import { selectSignedIn, useTwitchStore } from '../../stores/twitchStore';
import OverlayAddress from '../OverlayAddress';
import QueueTable from './QueueTable';
import SettingsDialog from './SettingsDialog';
import { groups, thumbnailUrl } from './rules';
import { watchStore } from './store';
import { useWatchPtt } from './usePtt';
import './watch.css';

const POLL_MS = 2000;
const COPIED_MS = 1500;

function NowPlaying() {
  const queue = watchStore.use((s) => s.queue);
  const current = queue?.current;
  if (!current) return null;
  return (
    <div className={`watch-now${queue.is_playing ? ' playing' : ''}`}>
      <span className="watch-now-label">{queue.is_playing ? '▶ Now Playing' : '⏸ Up Next'}</span>
      <img className="watch-thumb" src={thumbnailUrl(current.video_id)} alt="" width={48} height={36} />
      <span className="watch-title">{current.title ?? current.video_id}</span>
      <span className="watch-by">@{current.submitted_by}</span>
    </div>
  );
}

function AddVideo() {
  const error = watchStore.use((s) => s.addError);
  const { add } = watchStore.useApi().getState();
  const [url, setUrl] = useState('');
  const submit = async () => {
    if (await add(url)) setUrl('');
  };
  return (
    <div className="watch-add">
      <div className="watch-add-row">
        <input
          type="text"
          placeholder="Paste YouTube URL..."
          value={url}
          onChange={(e) => setUrl(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void submit()}
        />
        <button type="button" className="btn btn-primary" onClick={() => void submit()}>
          Add
        </button>
      </div>
      {error && <p className="watch-error">{error}</p>}
    </div>
  );
}

function Controls() {
  const queue = watchStore.use((s) => s.queue);
  const connected = useOBSStore((s) => s.connected);
  const { togglePlayback, skip, clearPlayed, pickRandom, shuffle, setVolume } = watchStore.useApi().getState();
  const { upcoming, played } = groups(queue?.queue ?? []);
  const volume = queue?.volume ?? 50;
  return (
    <div className="watch-controls">
      <button type="button" className="btn btn-primary" onClick={() => void togglePlayback(connected)}>
        {queue?.is_playing ? 'Pause' : 'Play'}
      </button>
      <button type="button" className="btn" onClick={() => void skip()}>
        Skip
      </button>
      {played.length > 0 && (
        <button type="button" className="btn" onClick={() => void clearPlayed()}>
          Clear ({played.length})
        </button>
      )}
      <button type="button" className="btn" disabled={upcoming.length < 2} onClick={() => void pickRandom()}>
        Pick Random
      </button>
      <button type="button" className="btn" disabled={upcoming.length < 2} onClick={() => void shuffle()}>
        Shuffle
      </button>
      <label className="watch-volume">
        Volume
        <input
          type="range"
          min={0}
          max={100}
          value={volume}
          aria-label="Volume"
          onChange={(e) => void setVolume(Number(e.target.value))}
        />
        <span>{volume}%</span>
      </label>
    </div>
  );
}

function SceneSwitch() {
  const scenes = watchStore.use((s) => s.scenes);
  const selected = watchStore.use((s) => s.selectedScene);
  const { selectScene, switchScene } = watchStore.useApi().getState();
  if (scenes.length === 0) return null;
  return (
    <label className="watch-scene">
      Scene:
      <select value={selected} onChange={(e) => selectScene(e.target.value)}>
        {scenes.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <button type="button" className="btn" onClick={() => void switchScene()}>
        Switch
      </button>
    </label>
  );
}

function TwitchWarning() {
  const connected = useTwitchStore(selectSignedIn);
  const trigger = watchStore.use((s) => s.settings.trigger_command);
  if (connected) return null;
  return (
    <div className="watch-warning" role="alert">
      <AlertTriangle size={18} aria-hidden="true" />
      <div>
        <strong>Twitch Not Connected</strong>
        <p>The {trigger} chat command won't work until you connect to Twitch.</p>
      </div>
      <Link to="/settings" className="btn">
        Go to Settings
      </Link>
    </div>
  );
}

export default function WatchTogetherScreen() {
  const store = watchStore.useNew();
  const obsConnected = useOBSStore((s) => s.connected);
  const settings = useStore(store, (s) => s.settings);
  const playing = useStore(store, (s) => s.queue?.is_playing ?? false);
  const overlayUrl = useStore(store, (s) => s.overlayUrl);
  const [talking, setTalking] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);

  useEffect(() => {
    void store.getState().open();
  }, [store]);
  usePolling(() => store.getState().fetchQueue(), POLL_MS, { immediate: false });
  useEffect(() => {
    if (obsConnected) void store.getState().readObs();
  }, [obsConnected, store]);
  useWatchPtt({
    settings,
    playing,
    obsConnected,
    read: () => ({
      settings: store.getState().settings,
      playing: store.getState().queue?.is_playing ?? false,
      obsConnected: useOBSStore.getState().connected,
    }),
    onHeld: setTalking,
  });

  return (
    <watchStore.Provider value={store}>
      <div className="watch-screen" data-screen="/watch">
        <header className="screen-header watch-header">
          <h1 className="screen-title">Watch Together</h1>
          {talking && <span className="watch-talking">TALKING</span>}
          <button type="button" className="btn" onClick={() => setSettingsOpen(true)}>
            <Settings size={14} aria-hidden="true" />
            Settings
          </button>
        </header>
        <TwitchWarning />
        <AddVideo />
        <Controls />
        <div className="watch-obs">
          <SceneSwitch />
          <OverlayAddress url={overlayUrl} copiedMs={COPIED_MS} className="watch-overlay-url" />
        </div>
        <NowPlaying />
        <QueueTable />
        {settingsOpen && <SettingsDialog onClose={() => setSettingsOpen(false)} />}
      </div>
    </watchStore.Provider>
  );
}
