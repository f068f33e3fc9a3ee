// What both game screens share: the frame with its loading state, its columns and its dialog; the
// opening read and the polling while the game is shown; and the header: the title with chat's
// badge, the command line, the scene switch with its stored choice, the settings and game buttons,
// the overlay's address for OBS with its copy button, and the warning while chat is offline.
import { useEffect, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { usePolling } from '../../hooks/usePolling';
import { AlertTriangle, Settings } from 'lucide-react';
import type { ChatStatus } from '../../api/chat';
import * as obs from '../../api/obs';
import { useOBSStore } from '../../stores/obsStore';
import OverlayAddress from '../OverlayAddress';
import { COPIED_MS, pickScene } from './rules';

function ChatBadge({ chat }: { chat: ChatStatus }) {
  return chat.connected ? (
    <span className="games-chat-badge on">#{chat.channel}</span>
  ) : (
    <span className="games-chat-badge">Chat Offline</span>
  );
}

function ChatOfflineWarning({ why }: { why: string }) {
  return (
    <div className="games-warning" role="alert">
      <AlertTriangle size={18} aria-hidden="true" />
      <div>
        <strong>Twitch Chat Not Connected</strong>
        <p>{why}</p>
      </div>
      <Link to="/settings" className="btn">
        Go to Settings
      </Link>
    </div>
  );
}

const stored = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const store = (key: string, name: string) => {
  try {
    localStorage.setItem(key, name);
  } catch {
    // A page without storage keeps the choice for this visit only.
  }
};

/**
 * "Scene:" with OBS's scenes and "Switch", once OBS is connected; the choice is kept under `storageKey`.
 * Nothing is shown while there are no scenes.
 */
function SceneSwitch({ storageKey }: { storageKey: string }) {
  const connected = useOBSStore((s) => s.connected);
  const [scenes, setScenes] = useState<string[]>([]);
  const [selected, setSelected] = useState('');

  useEffect(() => {
    if (!connected) return;
    let gone = false;
    obs
      .getScenes()
      .then((list) => {
        if (gone) return;
        const names = list.map((s) => s.name);
        setScenes(names);
        const saved = stored(storageKey);
        const pick = pickScene(names, saved);
        if (pick === null) return;
        setSelected(pick);
        if (pick !== saved) store(storageKey, pick);
      })
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, [connected, storageKey]);

  if (scenes.length === 0) return null;
  const choose = (name: string) => {
    setSelected(name);
    store(storageKey, name);
  };
  const switchNow = async () => {
    try {
      await obs.switchScene(selected);
    } catch (e) {
      console.error('Failed to switch scene:', e);
    }
  };
  return (
    <div className="games-scene">
      <label>
        Scene:
        <select value={selected} onChange={(e) => choose(e.target.value)}>
          {scenes.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="btn" onClick={() => void switchNow()}>
        Switch
      </button>
    </div>
  );
}

export interface GameHeaderProps {
  title: ReactNode;
  subtitle: ReactNode;
  chat: ChatStatus;
  sceneKey: string;
  onSettings(): void;
  /** "Start Game", "New Game" or "End Game", as the game stands. */
  gameButton: ReactNode;
  overlayUrl: string;
  /** Why the game needs chat, under the offline warning. */
  needsChat: string;
}

export function GameHeader({ title, subtitle, chat, sceneKey, onSettings, gameButton, overlayUrl, needsChat }: GameHeaderProps) {
  return (
    <>
      <header className="screen-header games-header">
        <div>
          <h1 className="screen-title">
            {title} <ChatBadge chat={chat} />
          </h1>
          <p className="screen-subtitle">{subtitle}</p>
        </div>
        <div className="games-actions">
          <SceneSwitch storageKey={sceneKey} />
          <button type="button" className="btn" onClick={onSettings}>
            <Settings size={16} aria-hidden="true" /> Settings
          </button>
          {gameButton}
        </div>
      </header>
      {overlayUrl && <OverlayAddress url={overlayUrl} copiedMs={COPIED_MS} className="games-overlay-url" />}
      {!chat.connected && <ChatOfflineWarning why={needsChat} />}
    </>
  );
}

/** The game's first read once shown, then `poll` every `pollMs` once that read has ended. */
export function useGameScreen(open: () => unknown, poll: () => unknown, pollMs: number, loading: boolean): void {
  useEffect(() => {
    void open();
  }, [open]);
  usePolling(poll, pollMs, { active: !loading, immediate: false });
}

export interface GameScreenProps extends Omit<GameHeaderProps, 'gameButton'> {
  /** The screen's own class, beside "games-screen". */
  className: string;
  route: string;
  loading: boolean;
  /** While the game runs, "End Game" ends it; otherwise a button labelled `startLabel` starts one. */
  game: { running: boolean; end(): void; start(): void; startLabel: string };
  /** The main column, and the side column's cards. */
  main: ReactNode;
  side: ReactNode;
  /** After the columns: the screen's dialog. */
  dialog: ReactNode;
}

export function GameScreen({ className, route, loading, game, main, side, dialog, ...header }: GameScreenProps) {
  return (
    <div className={`games-screen ${className}`} data-screen={route}>
      {loading ? (
        <p className="games-loading">Loading...</p>
      ) : (
        <>
          <GameHeader
            {...header}
            gameButton={
              game.running ? (
                <button type="button" className="btn btn-danger" onClick={game.end}>
                  End Game
                </button>
              ) : (
                <button type="button" className="btn btn-primary" onClick={game.start}>
                  {game.startLabel}
                </button>
              )
            }
          />
          <div className="games-columns">
            {main}
            <div className="games-side">{side}</div>
          </div>
          {dialog}
        </>
      )}
    </div>
  );
}
