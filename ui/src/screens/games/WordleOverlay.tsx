// "/wordle-overlay": a compact board with the status and the top five winners, on a transparent
// page for a browser source.
import { useEffect, useState } from 'react';
import * as games from '../../api/games';
import type { LeaderboardEntry, WordleState } from '../../api/games';
import { usePolling } from '../../hooks/usePolling';
import { boardRows, overlayShowsGrid, overlayStatusText, rowCount, WORDLE_POLL_MS } from './rules';
import './wordleOverlay.css';

const TOP = 5;

export default function WordleOverlay() {
  const [game, setGame] = useState<WordleState | null>(null);
  const [winners, setWinners] = useState<LeaderboardEntry[]>([]);
  const [trigger, setTrigger] = useState('!guess');

  useEffect(() => {
    document.documentElement.classList.add('transparent-page');
    return () => document.documentElement.classList.remove('transparent-page');
  }, []);

  // The footer names the trigger chat really types; the default stands while it cannot be read.
  useEffect(() => {
    let gone = false;
    games
      .getWordleSettings()
      .then((s) => !gone && s.trigger_command && setTrigger(s.trigger_command))
      .catch(() => {});
    return () => {
      gone = true;
    };
  }, []);

  usePolling(async () => {
    try {
      setGame(await games.getWordleState());
      setWinners((await games.getLeaderboard()).slice(0, TOP));
    } catch (e) {
      console.error('Failed to fetch:', e);
    }
  }, WORDLE_POLL_MS);

  return (
    <div className="wordle-overlay" data-screen="/wordle-overlay">
      <div className="wordle-overlay-box">
        <header className="wordle-overlay-header">
          <span>WORDLE</span>
          {game && game.game_number !== 0 && <span className="wordle-overlay-number">#{game.game_number}</span>}
        </header>
        {overlayShowsGrid(game) && (
          <div className="wordle-overlay-grid" data-testid="overlay-grid">
            {boardRows(game, rowCount(game?.max_guesses)).map((row, r) => (
              <div key={r} className="wordle-overlay-row">
                {row.tiles.map((tile, i) => (
                  <span
                    key={i}
                    className={`wordle-overlay-tile${tile.feedback ? ` ${tile.feedback.toLowerCase()}` : ''}${tile.hint ? ' hint' : ''}`}
                  >
                    {tile.letter}
                  </span>
                ))}
                {row.user && <span className="wordle-overlay-user">@{row.user}</span>}
              </div>
            ))}
          </div>
        )}
        <p className="wordle-overlay-status" data-testid="overlay-status">
          {overlayStatusText(game)}
        </p>
        {winners.length > 0 && (
          <div className="wordle-overlay-board">
            <h3>🏆 Leaderboard</h3>
            {winners.map((w, i) => (
              <div key={w.user_name} className={`wordle-overlay-winner${i === 0 ? ' gold' : ''}`}>
                <span>#{w.rank}</span>
                <span>{w.user_name}</span>
                <span>{w.wins}</span>
              </div>
            ))}
          </div>
        )}
        <footer className="wordle-overlay-footer">
          Type <code>{trigger} WORD</code> in chat to play!
        </footer>
      </div>
    </div>
  );
}
