// Spotify.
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

export interface SpotifyState {
  connected: boolean;
  userName: string | null;
  userImage: string | null;
  nowPlaying: SpotifyNowPlaying | null;
}

export const getSpotifyState = () => invoke('get_spotify_state');
/** Null when none is stored. */
export const getSpotifyClientId = () => invoke('get_spotify_client_id');
/** False also when the check fails. */
export const isSpotifyConnected = () => invoke('is_spotify_connected').catch(() => false);
