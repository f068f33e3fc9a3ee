// Other screens send the streamer to one row of the Settings screen ("/settings#obs"): once the
// connections have loaded, that row is brought into view and takes the focus, so the next Tab
// reaches its buttons.
import { useEffect } from 'react';
import { useLocation } from 'react-router-dom';

const ROWS: Record<string, string> = { obs: 'OBS Studio' };

/** The address of the Settings screen with the OBS row brought forward. */
export const SETTINGS_OBS_ROW = '/settings#obs';

export function useFocusRow(ready: boolean) {
  const { hash, key } = useLocation();
  useEffect(() => {
    const name = ROWS[hash.slice(1)];
    if (!ready || !name) return;
    const row = document.querySelector<HTMLElement>(`.settings-screen [data-row="${name}"]`);
    if (!row) return;
    // Focusable by script only: the row is not a stop of its own for Tab.
    row.tabIndex = -1;
    row.scrollIntoView({ block: 'center' });
    row.focus({ preventScroll: true });
  }, [ready, hash, key]);
}
