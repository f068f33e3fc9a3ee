// The overlay server's pages for OBS browser sources. Their addresses are built from the one the
// server hands out, so they name the host and port it really listens on.
import { useEffect, useState } from 'react';
import { getOverlayServerUrl } from '../api/games';

const ORIGIN = /^[a-z][a-z0-9+.-]*:\/\/[^/?#]+/i;

/** The page at `path` (a path with its query) on the server of `serverUrl`; '' when that names no server. */
export function overlayPageUrl(serverUrl: string, path: string): string {
  const origin = ORIGIN.exec(serverUrl.trim());
  return origin ? `${origin[0]}${path}` : '';
}

/** The overlay server's page at `path`; '' until the server has answered. Asking starts the server. */
export function useOverlayPageUrl(path: string): string {
  const [serverUrl, setServerUrl] = useState('');
  useEffect(() => {
    let mounted = true;
    getOverlayServerUrl().then(
      (url) => mounted && setServerUrl(url),
      (e) => console.error('Failed to get the overlay server address:', e),
    );
    return () => {
      mounted = false;
    };
  }, []);
  return serverUrl ? overlayPageUrl(serverUrl, path) : '';
}
