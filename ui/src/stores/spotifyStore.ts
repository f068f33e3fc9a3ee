import * as spotify from '../api/spotify';
import type { SpotifyState } from '../api/spotify';
import { usePolling } from '../hooks/usePolling';
import { definePeerStatus } from './peerStatus';

// The Spotify account as the back end had it when it last signed in or out, or when Spotify
// stopped answering the refresh of its sign-in.

export const useSpotifyStore = definePeerStatus<SpotifyState>({
  event: spotify.SPOTIFY_STATUS_EVENT,
  initial: { connected: false, userName: null, userImage: null, nowPlaying: null },
  read: spotify.getSpotifyState,
});

/** How often a screen that shows Spotify asks again while Spotify does not answer. */
export const SPOTIFY_RETRY_MS = 10000;

/**
 * While the store says Spotify left the kept sign-in unanswered, asks the state again every
 * SPOTIFY_RETRY_MS (each ask tries the refresh once more), until it answers either way.
 */
export function useSpotifyRetry(active = true): void {
  const unanswered = useSpotifyStore((s) => spotify.isUnanswered(s.status));
  usePolling(
    () =>
      useSpotifyStore
        .getState()
        .read()
        .catch((err) => console.error('Failed to check Spotify:', err)),
    SPOTIFY_RETRY_MS,
    { active: active && unanswered, immediate: false },
  );
}
