// The Spotify tab: what the streamer's Spotify account plays, with play, pause, next and previous,
// and the next ten tracks of its queue. Refreshed every five seconds while the tab shows with an
// account connected; without one, a prompt to connect it in Settings, or, while Spotify does not
// answer the refresh of a kept sign-in, that it is tried again.
import { useRef, useState } from 'react';
import { ExternalLink, LoaderCircle, Music, Pause, Play, RefreshCw, SkipBack, SkipForward } from 'lucide-react';
import * as api from '../../api/spotify';
import type { SpotifyNowPlaying, SpotifyQueueItem } from '../../api/spotify';
import { useSpotifyRetry } from '../../stores/spotifyStore';
import { useLater } from '../../hooks/useLater';
import { usePolling } from '../../hooks/usePolling';
import { formatMs } from './rules';
import './spotify.css';

const REFRESH_MS = 5000;
/** A skip takes the player a moment; the refresh after it waits for that. */
const AFTER_SKIP_MS = 500;
const QUEUE_ROWS = 10;

function AlbumArt({ url, alt, size }: { url: string; alt: string; size: number }) {
  // Art that does not load (offline, say) shows the placeholder too.
  const [broken, setBroken] = useState('');
  const style = { width: size, height: size };
  if (!url || broken === url)
    return (
      <div className="music-picture music-picture-empty" style={style} role="img" aria-label={alt}>
        <Music size={size / 2.5} aria-hidden="true" />
      </div>
    );
  return <img className="music-picture" style={style} src={url} alt={alt} onError={() => setBroken(url)} />;
}

function SideCard({ connected, unanswered }: { connected: boolean; unanswered: boolean }) {
  return (
    <section className="card spotify-side">
      <h2>Spotify Integration</h2>
      <p>Shows what's currently playing on your Spotify account. Control playback directly from here.</p>
      <p>
        <b>Tip:</b> Use the OBS browser source URL to show Now Playing on stream.
      </p>
      <p>
        <b>Status:</b>{' '}
        {connected ? <span className="spotify-accent">Connected</span> : unanswered ? api.SPOTIFY_UNANSWERED : 'Not connected'}
      </p>
    </section>
  );
}

function NotConnected() {
  return (
    <section className="card spotify-connect">
      <Music size={40} className="spotify-accent" aria-hidden="true" />
      <h2>Connect Spotify</h2>
      <p className="music-muted">Connect your Spotify account in Settings to see what's playing</p>
      {/* A full page load: the Settings screen reads every connection afresh when it opens. */}
      <button type="button" className="btn btn-primary" onClick={() => window.location.assign('/settings')}>
        Go to Settings
      </button>
    </section>
  );
}

function Unanswered() {
  return (
    <section className="card spotify-connect" data-testid="spotify-unanswered">
      <Music size={40} className="spotify-accent" aria-hidden="true" />
      <h2>{api.SPOTIFY_UNANSWERED}</h2>
    </section>
  );
}

/** Sends a control, then refreshes after `wait` ms. */
type RunControl = (call: () => Promise<null>, failure: string, wait: number) => void;

function Controls({ track, run }: { track: SpotifyNowPlaying; run: RunControl }) {
  return (
    <div className="music-buttons spotify-controls">
      <button
        type="button"
        className="btn btn-icon"
        aria-label="Previous"
        onClick={() => run(api.spotifyPrevious, 'Failed to go previous:', AFTER_SKIP_MS)}
      >
        <SkipBack size={16} />
      </button>
      {track.isPlaying ? (
        <button
          type="button"
          className="btn btn-icon"
          aria-label="Pause"
          onClick={() => run(api.spotifyPause, 'Failed to pause:', 0)}
        >
          <Pause size={16} />
        </button>
      ) : (
        <button
          type="button"
          className="btn btn-icon"
          aria-label="Play"
          onClick={() => run(api.spotifyPlay, 'Failed to play:', 0)}
        >
          <Play size={16} />
        </button>
      )}
      <button
        type="button"
        className="btn btn-icon"
        aria-label="Next"
        onClick={() => run(api.spotifyNext, 'Failed to skip:', AFTER_SKIP_MS)}
      >
        <SkipForward size={16} />
      </button>
    </div>
  );
}

interface NowPlayingProps {
  track: SpotifyNowPlaying | null;
  refreshing: boolean;
  refresh(): void;
  run: RunControl;
}

function NowPlaying({ track, refreshing, refresh, run }: NowPlayingProps) {
  const share = track && track.durationMs > 0 ? Math.min(100, (track.progressMs / track.durationMs) * 100) : 0;
  return (
    <section className="card spotify-now">
      <div className="music-card-header">
        <h2>
          <Music size={16} className="spotify-accent" aria-hidden="true" /> Now Playing on Spotify
        </h2>
        <button
          type="button"
          className="btn btn-icon"
          aria-label="Refresh"
          aria-busy={refreshing}
          disabled={refreshing}
          onClick={refresh}
        >
          {refreshing ? <LoaderCircle size={14} className="music-spin" /> : <RefreshCw size={14} />}
        </button>
      </div>
      {!track ? (
        <div className="music-empty">
          <p>Nothing playing on Spotify</p>
          <p className="music-muted">Start playing something in your Spotify app</p>
        </div>
      ) : (
        <div className="music-now-body">
          <AlbumArt url={track.albumArtUrl} alt={track.albumName} size={100} />
          <div className="music-now-text">
            <div className="music-title">{track.trackName}</div>
            <div className="music-artist">{track.artistName}</div>
            <div className="music-muted">{track.albumName}</div>
            <div className="spotify-progress" role="progressbar" aria-valuenow={Math.round(share)}>
              <div className="spotify-progress-fill" style={{ width: `${share}%` }} />
            </div>
            <div className="spotify-times music-muted">
              <span>{formatMs(track.progressMs)}</span>
              <span>{formatMs(track.durationMs)}</span>
            </div>
            <div className="spotify-now-foot">
              <Controls track={track} run={run} />
              <a className="spotify-link" href={track.trackUrl} target="_blank" rel="noreferrer">
                <ExternalLink size={14} aria-hidden="true" /> Open in Spotify
              </a>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}

function UpNext({ queue }: { queue: SpotifyQueueItem[] }) {
  return (
    <section className="card spotify-queue">
      <h2>Up Next ({queue.length})</h2>
      {queue.length === 0 ? (
        <p className="music-empty">No tracks in queue</p>
      ) : (
        <ol className="music-rows">
          {queue.slice(0, QUEUE_ROWS).map((item, index) => (
            <li key={`${item.trackUrl}-${index}`} className="music-row">
              <span className="music-position">{index + 1}</span>
              <AlbumArt url={item.albumArtUrl} alt={item.trackName} size={36} />
              <div className="music-row-text">
                <div className="music-title">{item.trackName}</div>
                <div className="music-muted">{item.artistName}</div>
              </div>
              <span className="music-muted">{formatMs(item.durationMs)}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

export default function SpotifyTab({ connected, unanswered = false }: { connected: boolean; unanswered?: boolean }) {
  const [track, setTrack] = useState<SpotifyNowPlaying | null>(null);
  const [queue, setQueue] = useState<SpotifyQueueItem[]>([]);
  const [refreshing, setRefreshing] = useState(false);
  // Only the newest refresh lands: an older one that answers late would show the past.
  const newest = useRef(0);

  const refresh = async () => {
    const mine = ++newest.current;
    setRefreshing(true);
    const [playing, upNext] = await Promise.all([
      api.getSpotifyNowPlaying().catch(() => null),
      api.getSpotifyQueue().catch(() => []),
    ]);
    if (mine !== newest.current) return;
    setTrack(playing);
    setQueue(upNext);
    setRefreshing(false);
  };
  usePolling(refresh, REFRESH_MS, { active: connected });
  useSpotifyRetry(!connected);

  const later = useLater();
  // A failed control is only logged: the next refresh shows what the player really does.
  const run: RunControl = (call, failure, wait) =>
    void call().then(
      () => (wait ? later(() => void refresh(), wait) : void refresh()),
      (err) => console.error(failure, err),
    );

  return (
    <div className="music-columns">
      <div className="music-main">
        {connected ? (
          <>
            <NowPlaying track={track} refreshing={refreshing} refresh={() => void refresh()} run={run} />
            <UpNext queue={queue} />
          </>
        ) : unanswered ? (
          <Unanswered />
        ) : (
          <NotConnected />
        )}
      </div>
      <SideCard connected={connected} unanswered={!connected && unanswered} />
    </div>
  );
}
