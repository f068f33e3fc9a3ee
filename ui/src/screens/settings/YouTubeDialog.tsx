import { X } from 'lucide-react';
import { settingsScreenStore } from './store';
import { canDetect, canSaveAndConnect } from './youtube';
import './youtube.css';

const CLOUD_CONSOLE_URL = 'https://console.cloud.google.com/';

// "YouTube Live Chat": the API key, the optional channel to find the live broadcast on, and the
// broadcast's video identifier.
export default function YouTubeDialog() {
  const yt = settingsScreenStore.use((s) => s.youtube);
  const { setYouTubeDialog, setYouTubeForm, detectYouTube, saveYouTube, saveAndConnectYouTube } = settingsScreenStore
    .useApi()
    .getState();
  const { form } = yt;
  const close = () => setYouTubeDialog(false);
  return (
    <div className="dialog-backdrop">
      <div className="card dialog youtube-dialog" role="dialog" aria-label="YouTube Live Chat">
        <div className="youtube-dialog-head">
          <span className="youtube-dialog-icon" aria-hidden="true">
            ▶
          </span>
          <div>
            <h2>YouTube Live Chat</h2>
            <p className="row-description">Configure YouTube API connection</p>
          </div>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={close}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="youtube-steps">
          <strong>Setup Steps:</strong>
          <ol>
            <li>
              Go to{' '}
              <a href={CLOUD_CONSOLE_URL} target="_blank" rel="noreferrer">
                Google Cloud Console
              </a>
            </li>
            <li>Create a project (or select existing)</li>
            <li>
              Enable <b>YouTube Data API v3</b> in APIs &amp; Services
            </li>
            <li>Create an API Key in Credentials</li>
            <li>Copy the key below</li>
          </ol>
        </div>
        <label>
          YouTube API Key
          <input
            type="password"
            name="api_key"
            placeholder="AIzaSy..."
            autoComplete="off"
            value={form.api_key}
            onChange={(e) => setYouTubeForm({ api_key: e.target.value })}
          />
        </label>
        <small>From Google Cloud Console → APIs &amp; Services → Credentials</small>
        <label>
          Channel ID (Optional)
          <input
            name="channel_id"
            placeholder={`UC${'x'.repeat(16)}`}
            value={form.channel_id}
            onChange={(e) => setYouTubeForm({ channel_id: e.target.value })}
          />
        </label>
        <small>Your YouTube channel ID (for auto-detection)</small>
        {canDetect(form) && (
          <button
            type="button"
            className="btn youtube-detect"
            disabled={yt.detecting}
            aria-busy={yt.detecting}
            onClick={() => void detectYouTube()}
          >
            {yt.detecting ? 'Detecting...' : '🔍 Detect Live Divede'}
          </button>
        )}
        <div className="youtube-divider">
          <span>or enter manually</span>
        </div>
        <label>
          Live Divede Video ID
          <input
            name="video_id"
            placeholder="dQw4w9WgXcQ"
            value={form.video_id}
            onChange={(e) => setYouTubeForm({ video_id: e.target.value })}
          />
        </label>
        <small>The video ID from your live stream URL (youtube.com/watch?v=VIDEO_ID)</small>
        {yt.error && (
          <div className="row-error youtube-error" role="alert">
            <b>Error:</b> {yt.error}
          </div>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={close}>
            Cancel
          </button>
          <button type="button" className="btn" onClick={() => void saveYouTube()}>
            Save Only
          </button>
          <button
            type="button"
            className="btn btn-primary youtube-connect"
            disabled={!canSaveAndConnect(form) || yt.connecting}
            aria-busy={yt.connecting}
            onClick={() => void saveAndConnectYouTube()}
          >
            {yt.connecting ? 'Connecting...' : 'Save & Connect'}
          </button>
        </div>
      </div>
    </div>
  );
}
