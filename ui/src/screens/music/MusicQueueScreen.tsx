// The Music Queue screen: the tab switch between the song-request queue ("YouTube") and Spotify,
// and the music player page's addresses for OBS.
import { useEffect, useState } from 'react';
import { Check, Copy, MonitorPlay, Music } from 'lucide-react';
import { getMusicOverlayUrl } from '../../api/music';
import { isUnanswered } from '../../api/spotify';
import { useSpotifyStore } from '../../stores/spotifyStore';
import { usePolling } from '../../hooks/usePolling';
import { useCopy } from '../OverlayAddress';
import SpotifyTab from './SpotifyTab';
import YouTubeTab from './YouTubeTab';
import { useMusicStore } from './musicStore';
import './music.css';

type Tab = 'youtube' | 'spotify';

const RELOAD_MS = 2000;
const COPIED_MS = 1500;

function CopyLine({ label, url }: { label: string; url: string }) {
  const { copied, copy } = useCopy(url, COPIED_MS);
  return (
    <div className="music-url">
      <span>{label}</span>
      <code>{url}</code>
      <button
        type="button"
        className={`btn btn-icon${copied ? ' copied' : ''}`}
        aria-label={`Copy ${label}`}
        onClick={() => void copy()}
      >
        {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
      </button>
    </div>
  );
}

export default function MusicQueueScreen() {
  const [tab, setTab] = useState<Tab>('youtube');
  const [overlayUrl, setOverlayUrl] = useState('');
  const spotifyConnected = useSpotifyStore((s) => s.status.connected);
  const spotifyUnanswered = useSpotifyStore((s) => isUnanswered(s.status));
  const reload = useMusicStore((s) => s.reload);

  useEffect(() => {
    void useMusicStore.getState().loadHistory();
    getMusicOverlayUrl().then(setOverlayUrl, (err) => console.error('Failed to get overlay URL:', err));
    // Whether Spotify is signed in is the Spotify store's; asked only while nothing is known.
    useSpotifyStore
      .getState()
      .current()
      .catch((err) => console.error('Failed to check Spotify:', err));
  }, []);
  // Songs that chat adds reach the back end's file; the screen reloads it while the tab shows.
  usePolling(reload, RELOAD_MS, { active: tab === 'youtube' });

  const tabButton = (id: Tab, label: string, icon: JSX.Element) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === id}
      className={`music-tab${tab === id ? ' active' : ''}`}
      onClick={() => setTab(id)}
    >
      {icon}
      {label}
    </button>
  );

  return (
    <div className="music-screen" data-screen="/music">
      <header className="screen-header music-header">
        <div className="music-tabs" role="tablist">
          {tabButton('youtube', 'YouTube', <MonitorPlay size={16} color={tab === 'youtube' ? '#FF0000' : undefined} />)}
          {tabButton('spotify', 'Spotify', <Music size={16} color={tab === 'spotify' ? '#1DB954' : undefined} />)}
        </div>
        {overlayUrl && (
          <div className="music-urls">
            <CopyLine label="OBS Video:" url={overlayUrl} />
            <CopyLine label="Info Only:" url={`${overlayUrl}?mode=info`} />
            <p className="music-hint">💡 Enable "Control audio via OBS" in browser source properties</p>
          </div>
        )}
      </header>
      {tab === 'youtube' ? <YouTubeTab /> : <SpotifyTab connected={spotifyConnected} unanswered={spotifyUnanswered} />}
    </div>
  );
}
