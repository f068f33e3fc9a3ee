// Pure rules of the Settings screen's Spotify row and its two-step setup dialog: the streamer's
// own app's client id opens the authorize page in the browser, then the address the browser was
// sent back to (which shows an error page, nothing listens there) is pasted in.

import { SPOTIFY_UNANSWERED } from '../../api/spotify';

export type SpotifyStep = 'client_id' | 'callback';

export interface SpotifyPanel {
  /** A connect or a code exchange is under way. */
  busy: boolean;
  /** The last failure of a connect or of the dialog, shown in both. */
  error: string;
  dialog: boolean;
  step: SpotifyStep;
  clientId: string;
  callbackUrl: string;
}

export const SPOTIFY_PANEL: SpotifyPanel = {
  busy: false,
  error: '',
  dialog: false,
  step: 'client_id',
  clientId: '',
  callbackUrl: '',
};

/** The row's status line, the first that applies. */
export function spotifyLine(
  p: Pick<SpotifyPanel, 'busy' | 'error'>,
  account: { connected: boolean; userName: string | null; refreshFailed?: boolean },
): string {
  if (p.busy) return 'Connecting... (check browser)';
  if (account.connected) return account.userName ? `Connected as ${account.userName}` : 'Connected';
  if (account.refreshFailed) return SPOTIFY_UNANSWERED;
  return p.error || 'Click Connect to link your Spotify';
}

export const MISSING_CALLBACK_PARAMS = 'Invalid callback URL - missing code or state parameter';

/**
 * The code and state of a pasted callback address. Throws the browser's own error for a text that
 * is not a URL, and one of its own when either value is missing or empty.
 */
export function callbackParams(text: string): { code: string; state: string } {
  const query = new URL(text).searchParams;
  const code = query.get('code');
  const state = query.get('state');
  if (!code || !state) throw new Error(MISSING_CALLBACK_PARAMS);
  return { code, state };
}
