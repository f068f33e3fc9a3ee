// The Spotify tab: until Spotify is connected in Settings, a prompt to connect it there; the
// connected player belongs to Spotify playback.
import { Link } from 'react-router-dom';

export default function SpotifyTab({ connected }: { connected: boolean }) {
  if (connected) return <div className="music-spotify" data-spotify="connected" />;
  return (
    <div className="card music-spotify">
      <h2>Spotify is not connected</h2>
      <p>Connect your Spotify account in Settings to see and control what is playing.</p>
      <Link className="btn btn-primary" to="/settings">
        Open Settings
      </Link>
    </div>
  );
}
