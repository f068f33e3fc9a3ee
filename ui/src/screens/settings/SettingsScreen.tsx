// The Settings screen: the connections, the partner's broadcast delay, the focus-mode hotkey, the
// appearance and general preferences, push-to-talk, the speech model and the overlay resolution.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { isSignedIn } from '../../api/twitch';
import { useTwitchStore } from '../../stores/twitchStore';
import AppearanceCard from './AppearanceCard';
import ComingSoonCard from './ComingSoonCard';
import ConnectionsCard from './ConnectionsCard';
import DelayCard from './DelayCard';
import { useFocusRow } from './focusRow';
import GeneralCard from './GeneralCard';
import HotkeyCard from './HotkeyCard';
import ObsDialog from './ObsDialog';
import PushToTalkCard from './PushToTalkCard';
import ResolutionCard from './ResolutionCard';
import SpotifyDialog from './SpotifyDialog';
import { settingsScreenStore } from './store';
import WhisperCard from './WhisperCard';
import YouTubeDialog from './YouTubeDialog';

export default function SettingsScreen() {
  const store = settingsScreenStore.useNew();
  const open = useStore(store, (s) => s.open);
  // A partner's delay card, while the session is the partner's.
  const partner = useTwitchStore((t) => isSignedIn(t.status) && t.status.broadcaster_type === 'partner');
  const obsDialog = useStore(store, (s) => s.obsDialog);
  const youtubeDialog = useStore(store, (s) => s.youtube.dialog);
  const spotifyDialog = useStore(store, (s) => s.spotify.dialog);
  const loading = useStore(store, (s) => s.loading);

  useEffect(() => {
    void open();
  }, [open]);
  useFocusRow(!loading);

  return (
    <settingsScreenStore.Provider value={store}>
      <div className="settings-screen" data-screen="/settings">
        <header className="screen-header">
          <h1 className="screen-title">Settings</h1>
          <p className="screen-subtitle">Configure your Corvuline preferences</p>
        </header>
        <div className="settings-columns">
          <div className="settings-column">
            <ConnectionsCard />
            {partner && <DelayCard />}
            <HotkeyCard />
            <AppearanceCard />
            <GeneralCard />
          </div>
          <div className="settings-column">
            <PushToTalkCard />
            <WhisperCard />
            <ResolutionCard />
          </div>
        </div>
        <ComingSoonCard />
        {obsDialog && <ObsDialog />}
        {youtubeDialog && <YouTubeDialog />}
        {spotifyDialog && <SpotifyDialog />}
      </div>
    </settingsScreenStore.Provider>
  );
}
