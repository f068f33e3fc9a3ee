// The Chess screen: the streamer starts and ends games, plays their moves by clicking, watches
// chat's moves arrive and edits the game's settings.
import { useStore } from 'zustand';
import { useChatConnectionStore } from '../../stores/chatStores';
import ChessBoard from './ChessBoard';
import ChessSettingsPanel from './ChessSettingsPanel';
import { GameScreen, useGameScreen } from './GameParts';
import NewGameDialog from './NewGameDialog';
import { chessScreenStore } from './chessStore';
import {
  CHESS_POLL_MS,
  CHESS_SCENE_KEY,
  chessSettingsView,
  chessStatusText,
  chessTone,
  isChessActive,
  isChessOver,
} from './rules';
import './games.css';

function StatusCard() {
  const state = chessScreenStore.use((s) => s.state);
  const settings = chessSettingsView(chessScreenStore.use((s) => s.settings));
  const active = isChessActive(state?.status);
  return (
    <div className="chess-status">
      <div className="games-status-line">
        <span className={`games-dot ${chessTone(state?.status)}`} aria-hidden="true" />
        <span data-testid="chess-status">{chessStatusText(state)}</span>
        {state && state.game_number > 0 && <span className="games-number">Game #{state.game_number}</span>}
      </div>
      {state && active && (
        <div className="games-status-line">
          <span className={`chess-turn-disc ${state.current_turn === 'White' ? 'white' : 'black'}`} aria-hidden="true" />
          <span data-testid="chess-turn">{state.current_turn}'s turn</span>
          {settings.streamer_color !== 'random' && (
            <span className="badge">You: {settings.streamer_color === 'white' ? 'White' : 'Black'}</span>
          )}
        </div>
      )}
    </div>
  );
}

function HowToPlay({ trigger }: { trigger: string }) {
  return (
    <section className="card games-card-box" data-card="How to Play">
      <h2>How to Play</h2>
      <ol className="games-steps">
        <li>
          <strong>1. Start a Game</strong>
          <p>Click "Start Game" to begin. Configure in Settings which color you want to play.</p>
        </li>
        <li>
          <strong>2. Make Your Moves</strong>
          <p>Click a piece to select it, then click a destination square. Or use the chat command.</p>
        </li>
        <li>
          <strong>3. Chat Plays Too</strong>
          <p>
            Viewers type <code>{trigger} e2e4</code> in chat.
          </p>
        </li>
        <li>
          <strong>4. Promotion</strong>
          <p>
            Add piece letter for pawn promotion: <code>{trigger} e7e8q</code>
          </p>
        </li>
      </ol>
      <div className="games-note">
        <strong>OBS Browser Source</strong>
        <p>Add the overlay URL to OBS as a Browser Source (800x900) to display the game on stream.</p>
      </div>
    </section>
  );
}

export default function ChessScreen() {
  const store = chessScreenStore.useNew();
  const { open, poll, togglePanel, openNewGame, endGame } = store.getState();
  const loading = useStore(store, (s) => s.loading);
  const status = useStore(store, (s) => s.state?.status);
  const rawSettings = useStore(store, (s) => s.settings);
  const chat = useChatConnectionStore((s) => s.status);
  const overlayUrl = useStore(store, (s) => s.overlayUrl);
  const message = useStore(store, (s) => s.message);
  const panelOpen = useStore(store, (s) => s.panelOpen);

  useGameScreen(open, poll, CHESS_POLL_MS, loading);

  const trigger = chessSettingsView(rawSettings).trigger_command;
  return (
    <chessScreenStore.Provider value={store}>
      <GameScreen
        className="chess-screen"
        route="/games/chess"
        loading={loading}
        title={
          <>
            <span aria-hidden="true">♟️</span> Chat Chess
          </>
        }
        subtitle={
          <>
            Play chess with Twitch chat • Command: <code>{trigger} e2e4</code>
          </>
        }
        chat={chat}
        sceneKey={CHESS_SCENE_KEY}
        onSettings={togglePanel}
        game={{
          running: isChessActive(status),
          end: () => void endGame(),
          start: openNewGame,
          startLabel: isChessOver(status) ? 'New Game' : 'Start Game',
        }}
        overlayUrl={overlayUrl}
        needsChat="Chess requires Twitch chat to receive moves. Connect to Twitch in Settings to play."
        main={
          <section className="card games-card-box chess-main">
            <StatusCard />
            {message && (
              <p className="games-message" role="status">
                {message}
              </p>
            )}
            <ChessBoard />
          </section>
        }
        side={panelOpen ? <ChessSettingsPanel /> : <HowToPlay trigger={trigger} />}
        dialog={<NewGameDialog />}
      />
    </chessScreenStore.Provider>
  );
}
