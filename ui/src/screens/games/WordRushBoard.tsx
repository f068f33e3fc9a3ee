import { Trophy } from 'lucide-react';
import { wordRushScreenStore } from './wordRushStore';
import {
  boardRows,
  KEY_ROWS,
  keyboardStates,
  rowCount,
  tileColor,
  wordleInProgress,
  wordleLost,
  wordleStatusText,
  wordleWinner,
} from './rules';

// "Game Board": the status line, the rows of guesses in the settings' colours, the keyboard of
// letter states while a game runs, and the box that ends a game.
export default function WordRushBoard() {
  const game = wordRushScreenStore.use((s) => s.game);
  const settings = wordRushScreenStore.use((s) => s.settings);
  const inProgress = wordleInProgress(game?.status);
  const winner = wordleWinner(game?.status);
  const keys = keyboardStates(game?.guesses ?? []);
  const keyStyle = (letter: string) => {
    const state = keys[letter];
    if (state === 'Correct' || state === 'Present') return { background: tileColor(state, settings), color: '#fff' };
    if (state === 'Absent') return { background: '#2d2d2f', color: '#555' };
    return undefined;
  };
  return (
    <section className="card games-card-box" data-card="Game Board">
      <h2>Game Board</h2>
      <div className="games-status-line">
        <span className={`games-dot ${inProgress ? 'active' : 'idle'}`} aria-hidden="true" />
        <span data-testid="wordle-status">{wordleStatusText(game)}</span>
        {game && game.game_number > 0 && <span className="games-number">Game #{game.game_number}</span>}
      </div>
      <div className="wordle-board" data-testid="wordle-board">
        {boardRows(game, rowCount(settings?.max_guesses)).map((row, r) => (
          <div key={r} className="wordle-row">
            {row.tiles.map((tile, i) => (
              <span
                key={i}
                className={`wordle-tile${tile.feedback ? ' filled' : ''}${tile.hint ? ' hint' : ''}`}
                data-feedback={tile.feedback ?? undefined}
                title={tile.hint ? 'Revealed letter' : undefined}
                style={tile.feedback ? { background: tileColor(tile.feedback, settings) } : undefined}
              >
                {tile.letter}
              </span>
            ))}
          </div>
        ))}
      </div>
      {inProgress && (
        <div className="wordle-keyboard" aria-label="Available Letters">
          <h3>Available Letters</h3>
          {KEY_ROWS.map((row) => (
            <div key={row} className="wordle-key-row">
              {[...row].map((letter) => (
                <span
                  key={letter}
                  className="wordle-key"
                  data-key={letter}
                  data-state={keys[letter] ?? undefined}
                  style={keyStyle(letter)}
                >
                  {letter}
                </span>
              ))}
            </div>
          ))}
        </div>
      )}
      {winner !== null && (
        <div className="wordle-result won" role="status">
          <Trophy size={28} aria-hidden="true" />
          <strong>🎉 {winner} wins!</strong>
          <p>
            The word was: <strong>{game?.target_word}</strong>
          </p>
        </div>
      )}
      {wordleLost(game?.status) && (
        <div className="wordle-result lost" role="status">
          <strong>Game Over!</strong>
          <p>
            The word was: <strong>{game?.target_word}</strong>
          </p>
        </div>
      )}
    </section>
  );
}
