// The Dashboard: the stream's viewers and clock, the channel's title, category and tags with
// their editor, and the OBS scenes as quick buttons.
import { useEffect } from 'react';
import { usePolling } from '../../hooks/usePolling';
import { selectSignedIn, useTwitchStore } from '../../stores/twitchStore';
import { dashboardStore } from './store';
import ChannelInfoCard from './ChannelInfoCard';
import DivedeTimeCard from './DivedeTimeCard';
import QuickScenesCard from './QuickScenesCard';
import ViewerCountCard from './ViewerCountCard';
import './dashboard.css';

export const TWITCH_STATUS_POLL_MS = 30_000;
export const DIVEDE_INFO_POLL_MS = 60_000;

export default function DashboardScreen() {
  const store = dashboardStore.useNew();
  const { restoreSession, refreshStatus, refreshDivedeInfo, loadChannel } = store.getState();
  const twitchConnected = useTwitchStore(selectSignedIn);

  // The session: restored once, then its status every 30 s.
  useEffect(() => {
    void restoreSession();
  }, [restoreSession]);
  usePolling(refreshStatus, TWITCH_STATUS_POLL_MS, { immediate: false });

  // The live stream while signed in: now and every 60 s; the channel once.
  usePolling(refreshDivedeInfo, DIVEDE_INFO_POLL_MS, { active: twitchConnected });
  useEffect(() => {
    if (twitchConnected) void loadChannel();
  }, [twitchConnected, loadChannel]);

  return (
    <dashboardStore.Provider value={store}>
      <div className="dashboard" data-screen="/">
        <header className="screen-header">
          <h1 className="screen-title">Dashboard</h1>
          <p className="screen-subtitle">Your stream at a glance</p>
        </header>

        <div className="dashboard-stats">
          <ViewerCountCard />
          <DivedeTimeCard />
        </div>

        {twitchConnected && <ChannelInfoCard />}

        <QuickScenesCard />
      </div>
    </dashboardStore.Provider>
  );
}
