import { X } from 'lucide-react';
import Switch from '../lights/Switch';
import { chessScreenStore } from './chessStore';
import type { Side } from './rules';

const SIDES: { side: Side; label: string; glyph: string; line: string }[] = [
  { side: 'white', label: 'White', glyph: '♔', line: 'You move first' },
  { side: 'black', label: 'Black', glyph: '♚', line: 'Chat moves first' },
  { side: 'random', label: 'Random', glyph: '🎲', line: 'Surprise me' },
];

export default function NewGameDialog() {
  const dialog = chessScreenStore.use((s) => s.dialog);
  const { setDialog, closeNewGame, startGame } = chessScreenStore.useApi().getState();
  if (!dialog.open) return null;
  return (
    <div className="dialog-backdrop" onClick={closeNewGame}>
      <div className="card dialog games-dialog" role="dialog" aria-label="New Game" onClick={(e) => e.stopPropagation()}>
        <header className="games-dialog-header">
          <div>
            <h2>♟️ New Game</h2>
            <p className="games-muted">Choose your side and game options</p>
          </div>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeNewGame}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <h3>Play As</h3>
        <div className="chess-sides">
          {SIDES.map(({ side, label, glyph, line }) => (
            <button
              key={side}
              type="button"
              className={`chess-side${dialog.side === side ? ' chosen' : ''}`}
              aria-pressed={dialog.side === side}
              data-side={side}
              onClick={() => setDialog({ side })}
            >
              <span className="chess-side-glyph">{glyph}</span>
              <span>{label}</span>
              <small>{line}</small>
            </button>
          ))}
        </div>
        <div className="games-row">
          <div>
            <div>Channel Points</div>
            <small className="games-muted">Undo move &amp; flip board redemptions</small>
          </div>
          <Switch
            label="Channel Points"
            checked={dialog.channelPoints}
            onChange={(channelPoints) => setDialog({ channelPoints })}
          />
        </div>
        <div className="dialog-buttons">
          <button type="button" className="btn btn-primary" data-testid="start-chess-game" onClick={() => void startGame()}>
            Start Game
          </button>
        </div>
      </div>
    </div>
  );
}
