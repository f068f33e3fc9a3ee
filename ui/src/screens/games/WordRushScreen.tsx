// The Word Rush screen: the streamer's control room for the word game that chat plays.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { useChatConnectionStore } from '../../stores/chatStores';
import { Type } from 'lucide-react';
import { usePolling } from '../../hooks/usePolling';
import { GameHeader } from './GameParts';
import WordRushBoard from './WordRushBoard';
import { LeaderboardCard, LosersCard, RecentGuessesCard } from './WordRushCards';
import WordRushSettingsDialog from './WordRushSettingsDialog';
import { WORDLE_POLL_MS, WORDLE_SCENE_KEY, wordleInProgress } from './rules';
import { wordRushScreenStore } from './wordRushStore';
import './games.css';

export default function WordRushScreen() {
  const store = wordRushScreenStore.useNew();
  const { open, poll, start, end, toggleDialog } = store.getState();
  const loading = useStore(store, (s) => s.loading);
  const status = useStore(store, (s) => s.game?.status);
  const trigger = useStore(store, (s) => s.settings?.trigger_command ?? '');
  const chat = useChatConnectionStore((s) => s.status);
  const overlayUrl = useStore(store, (s) => s.overlayUrl);

  useEffect(() => {
    void open();
  }, [open]);
  usePolling(poll, WORDLE_POLL_MS, { active: !loading, immediate: false });

  let body: React.ReactNode;
  if (loading) {
    body = <p className="games-loading">Loading...</p>;
  } else {
    body = (
      <>
        <GameHeader
          title={
            <>
              <Type size={24} aria-hidden="true" /> Word Rush
            </>
          }
          subtitle={
            <>
              Interactive word guessing game for Twitch chat • Command: <code>{trigger} WORD</code>
            </>
          }
          chat={chat}
          sceneKey={WORDLE_SCENE_KEY}
          onSettings={toggleDialog}
          gameButton={
            wordleInProgress(status) ? (
              <button type="button" className="btn btn-danger" onClick={() => void end()}>
                End Game
              </button>
            ) : (
              <button type="button" className="btn btn-primary" onClick={() => void start()}>
                {chat.connected ? 'New Game' : 'Start Game'}
              </button>
            )
          }
          overlayUrl={overlayUrl}
          needsChat="Word Rush requires Twitch chat to receive guesses. Connect to Twitch in Settings to play."
        />
        <div className="games-columns">
          <WordRushBoard />
          <div className="games-side">
            <RecentGuessesCard />
            <LeaderboardCard />
            <LosersCard />
          </div>
        </div>
        <WordRushSettingsDialog />
      </>
    );
  }

  return (
    <wordRushScreenStore.Provider value={store}>
      <div className="games-screen word-rush-screen" data-screen="/games/word-rush">
        {body}
      </div>
    </wordRushScreenStore.Provider>
  );
}
