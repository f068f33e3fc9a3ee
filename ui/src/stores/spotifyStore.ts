import * as spotify from '../api/spotify';
import type { SpotifyState } from '../api/spotify';
import { definePeerStatus } from './peerStatus';

// The Spotify account as the back end had it when it last signed in or out.

export const useSpotifyStore = definePeerStatus<SpotifyState>({
  event: spotify.SPOTIFY_STATUS_EVENT,
  initial: { connected: false, userName: null, userImage: null, nowPlaying: null },
  read: spotify.getSpotifyState,
});
