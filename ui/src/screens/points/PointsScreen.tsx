// The Channel Points screen: the channel's rewards and the wizard that makes new ones, the
// redemptions waiting for the streamer, the merged history, and the chaos switches.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { Plus } from 'lucide-react';
import { usePolling } from '../../hooks/usePolling';
import { selectSignedIn, useTwitchStore } from '../../stores/twitchStore';
import ChaosCard from './ChaosCard';
import DeleteRewardDialog from './DeleteRewardDialog';
import EditRewardDialog from './EditRewardDialog';
import FigureCards from './FigureCards';
import HistoryCard from './HistoryCard';
import PendingRedemptionsCard from './PendingRedemptionsCard';
import RewardWizard from './RewardWizard';
import RewardsTab from './RewardsTab';
import SignedOutCard from './SignedOutCard';
import TabBar from './TabBar';
import { QUEUE_STATUS_POLL_MS, REDEMPTIONS_POLL_MS } from './rules';
import { pointsScreenStore } from './store';
import TtsQueuePanel from './TtsQueuePanel';
import { TTS_REFRESH_MS } from './tts';
import './points.css';

export default function PointsScreen() {
  const store = pointsScreenStore.useNew();
  const { open, loadRedemptions, loadStatuses, newReward, refreshTts } = store.getState();
  const loading = useStore(store, (s) => s.loading);
  const signedIn = useTwitchStore(selectSignedIn);
  const tab = useStore(store, (s) => s.tab);
  const editingId = useStore(store, (s) => s.editing?.id);

  useEffect(() => {
    void open();
  }, [open]);
  usePolling(loadRedemptions, REDEMPTIONS_POLL_MS, { active: signedIn });
  usePolling(loadStatuses, QUEUE_STATUS_POLL_MS, { active: signedIn });
  // Text to speech does not need Twitch: its queue also takes test messages.
  usePolling(refreshTts, TTS_REFRESH_MS);

  let body: React.ReactNode;
  if (loading) {
    body = <p className="points-loading">Loading...</p>;
  } else if (!signedIn) {
    body = (
      <>
        <header className="screen-header">
          <h1 className="screen-title">Channel Points</h1>
          <p className="screen-subtitle">Manage Twitch channel point rewards</p>
        </header>
        <SignedOutCard />
      </>
    );
  } else {
    body = (
      <>
        <header className="screen-header points-header">
          <div>
            <h1 className="screen-title">Channel Points</h1>
            <p className="screen-subtitle">Manage rewards and redemption queue</p>
          </div>
          {tab === 'rewards' && (
            <button type="button" className="btn btn-primary" data-testid="new-reward" onClick={newReward}>
              <Plus size={16} aria-hidden="true" /> New Reward
            </button>
          )}
        </header>
        <FigureCards />
        <TabBar />
        {tab === 'rewards' && <RewardsTab />}
        {tab === 'queue' && (
          <>
            <PendingRedemptionsCard />
            <TtsQueuePanel />
          </>
        )}
        {tab === 'history' && <HistoryCard />}
        {tab === 'chaos' && <ChaosCard />}
        <EditRewardDialog key={editingId} />
        <DeleteRewardDialog />
        <RewardWizard />
      </>
    );
  }

  return (
    <pointsScreenStore.Provider value={store}>
      <div className="points-screen" data-screen="/points">
        {body}
      </div>
    </pointsScreenStore.Provider>
  );
}
