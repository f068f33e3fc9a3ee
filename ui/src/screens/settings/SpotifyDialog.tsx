import { X } from 'lucide-react';
import { SPOTIFY_DASHBOARD_URL, SPOTIFY_REDIRECT_URI } from '../../api/spotify';
import { settingsScreenStore } from './store';
import './spotify.css';

// "Spotify": first the client id of the streamer's own app and the authorize page in the browser,
// then the address the browser ended on, pasted back.
export default function SpotifyDialog() {
  const sp = settingsScreenStore.use((s) => s.spotify);
  const { closeSpotifyDialog, setSpotifyStep, setSpotifyForm, openSpotifyAuthorization, completeSpotifyConnection } =
    settingsScreenStore.useApi().getState();
  return (
    <div className="dialog-backdrop">
      <div className="card dialog spotify-dialog" role="dialog" aria-label="Spotify">
        <div className="spotify-dialog-head">
          <span className="spotify-dialog-icon" aria-hidden="true">
            ♫
          </span>
          <div>
            <h2>Spotify</h2>
            <p className="row-description">Connect your Spotify account</p>
          </div>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeSpotifyDialog}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        {sp.step === 'client_id' ? (
          <>
            <div className="spotify-steps">
              <strong>Setup Steps:</strong>
              <ol>
                <li>
                  Go to{' '}
                  <a href={SPOTIFY_DASHBOARD_URL} target="_blank" rel="noreferrer">
                    Spotify Developer Dashboard
                  </a>
                </li>
                <li>Create an app (any name)</li>
                <li>
                  Add <code>{SPOTIFY_REDIRECT_URI}</code> to Redirect URIs
                </li>
                <li>
                  Copy your <b>Client ID</b> below
                </li>
              </ol>
            </div>
            <label>
              Spotify Client ID
              <input
                name="client_id"
                placeholder="Enter your Client ID"
                autoComplete="off"
                value={sp.clientId}
                onChange={(e) => setSpotifyForm({ clientId: e.target.value })}
              />
            </label>
            <small>From your Spotify Developer Dashboard app</small>
          </>
        ) : (
          <>
            <div className="spotify-steps">
              <strong>Complete Authorization:</strong>
              <ol>
                <li>Authorize in the browser window that opened</li>
                <li>You'll be redirected to a page that shows an error (this is normal)</li>
                <li>
                  Copy the <b>entire URL</b> from your browser's address bar
                </li>
                <li>Paste it below</li>
              </ol>
            </div>
            <label>
              Callback URL
              <input
                name="callback_url"
                placeholder={`${SPOTIFY_REDIRECT_URI}?code=...`}
                autoComplete="off"
                value={sp.callbackUrl}
                onChange={(e) => setSpotifyForm({ callbackUrl: e.target.value })}
              />
            </label>
            <small>The URL from your browser after authorizing</small>
          </>
        )}
        {sp.error && (
          <div className="row-error spotify-error" role="alert">
            <b>Error:</b> {sp.error}
          </div>
        )}
        <div className="dialog-buttons">
          {sp.step === 'client_id' ? (
            <>
              <button type="button" className="btn" onClick={closeSpotifyDialog}>
                Cancel
              </button>
              <button
                type="button"
                className="btn btn-primary spotify-authorize"
                disabled={!sp.clientId.trim()}
                onClick={() => void openSpotifyAuthorization()}
              >
                Open Spotify Authorization
              </button>
            </>
          ) : (
            <>
              <button type="button" className="btn" onClick={() => setSpotifyStep('client_id')}>
                Back
              </button>
              <button
                type="button"
                className="btn btn-primary spotify-complete"
                disabled={!sp.callbackUrl.trim() || sp.busy}
                aria-busy={sp.busy}
                onClick={() => void completeSpotifyConnection()}
              >
                {sp.busy ? 'Connecting...' : 'Complete Connection'}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
