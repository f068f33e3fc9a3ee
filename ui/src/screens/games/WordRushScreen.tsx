// The Word Rush screen: the streamer's control room for the word game that chat plays.
import { useStore } from 'zustand';
import { useChatConnectionStore } from '../../stores/chatStores';
import { Type } from 'lucide-react';
import { GameScreen, useGameScreen } from './GameParts';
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

  useGameScreen(open, poll, WORDLE_POLL_MS, loading);

  return (
    <wordRushScreenStore.Provider value={store}>
      <GameScreen
        className="word-rush-screen"
        route="/games/word-rush"
        loading={loading}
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
        game={{
          running: wordleInProgress(status),
          end: () => void end(),
          start: () => void start(),
          startLabel: chat.connected ? 'New Game' : 'Start Game',
        }}
        overlayUrl={overlayUrl}
        needsChat="Word Rush requires Twitch chat to receive guesses. Connect to Twitch in Settings to play."
        main={<WordRushBoard />}
        side={
          <>
            <RecentGuessesCard />
            <LeaderboardCard />
            <LosersCard />
          </>
        }
        dialog={<WordRushSettingsDialog />}
      />
    </wordRushScreenStore.Provider>
  );
}
