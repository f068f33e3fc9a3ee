// Spotify: the signed-in account, what it plays and its queue, playback control, and the sign-in
// with the streamer's own app (an authorize URL opened in the browser, then the code and state of
// the address the browser was sent back to).
import { invoke } from '../bridge';

export interface SpotifyNowPlaying {
  isPlaying: boolean;
  trackName: string;
  /** All the track's artists, joined by ", ". */
  artistName: string;
  albumName: string;
  /** Empty when the album has no image. */
  albumArtUrl: string;
  durationMs: number;
  progressMs: number;
  trackUrl: string;
}

/** One upcoming track. */
export type SpotifyQueueItem = Pick<SpotifyNowPlaying, 'trackName' | 'artistName' | 'albumArtUrl' | 'durationMs' | 'trackUrl'>;

export interface SpotifyState {
  connected: boolean;
  userName: string | null;
  userImage: string | null;
  nowPlaying: SpotifyNowPlaying | null;
  /** True while the sign-in is kept but Spotify did not answer its token refresh (not connected now). */
  refreshFailed?: boolean;
}

/** The address Spotify sends the browser back to; the streamer registers it with the app. */
export const SPOTIFY_REDIRECT_URI = 'http://127.0.0.1:19847/callback';
export const SPOTIFY_DASHBOARD_URL = 'https://developer.spotify.com/dashboard';

/** Not connected now, because Spotify did not answer the refresh of the kept sign-in. */
export const isUnanswered = (state: SpotifyState) => !state.connected && !!state.refreshFailed;
export const SPOTIFY_UNANSWERED = 'Spotify did not answer; retrying';

/** The back end's event with the record of get_spotify_state, when the account signs in or out. */
export const SPOTIFY_STATUS_EVENT = 'spotify-status-changed';

export const getSpotifyState = () => invoke('get_spotify_state');
/** Fails with "Nothing currently playing" when nothing is. */
export const getSpotifyNowPlaying = () => invoke('get_spotify_now_playing');
export const getSpotifyQueue = () => invoke('get_spotify_queue');
export const spotifyPlay = () => invoke('spotify_play');
export const spotifyPause = () => invoke('spotify_pause');
export const spotifyNext = () => invoke('spotify_next');
export const spotifyPrevious = () => invoke('spotify_previous');
export const getSpotifyAuthUrl = (clientId: string) => invoke('get_spotify_auth_url', { clientId });
export const spotifyExchangeCode = (code: string, state: string) => invoke('spotify_exchange_code', { code, state });
export const spotifyConnect = () => invoke('spotify_connect');
export const isSpotifyConfigured = () => invoke('is_spotify_configured');
export const disconnectSpotify = () => invoke('disconnect_spotify');
/** Null when none is stored. */
export const getSpotifyClientId = () => invoke('get_spotify_client_id');
/** False also when the check fails. */
export const isSpotifyConnected = () => invoke('is_spotify_connected').catch(() => false);
