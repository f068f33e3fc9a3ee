import { chessScreenStore } from './chessStore';
import {
  boardAxes,
  chessSettingsView,
  FILE_LETTERS,
  hasBoard,
  isChessActive,
  PIECE_GLYPHS,
  recentMoves,
  squareColor,
  squareName,
} from './rules';

// The board from the streamer's side, with the selected square and the last move marked, and the
// recent moves under it.
export default function ChessBoard() {
  const state = chessScreenStore.use((s) => s.state);
  const rawSettings = chessScreenStore.use((s) => s.settings);
  const selected = chessScreenStore.use((s) => s.selected);
  const click = chessScreenStore.use((s) => s.click);
  if (!hasBoard(state)) return <div className="chess-no-board">No game in progress</div>;

  const settings = chessSettingsView(rawSettings);
  const { files, ranks } = boardAxes(settings.streamer_color);
  const active = isChessActive(state.status);
  const lastMove = state.move_history[state.move_history.length - 1];
  const moves = recentMoves(state.move_history);
  return (
    <>
      <div className="chess-board-wrap">
        <div className="chess-ranks" aria-hidden="true">
          {ranks.map((r) => (
            <span key={r}>{r + 1}</span>
          ))}
        </div>
        <div className="chess-board" role="grid" aria-label="Chess board">
          {ranks.map((rank) =>
            files.map((file) => {
              const sq = { file, rank };
              const piece = state.board[rank]?.[file] ?? null;
              return (
                <button
                  key={`${file}${rank}`}
                  type="button"
                  className={`chess-square${active ? ' playable' : ''}`}
                  data-square={squareName(sq)}
                  style={{ background: squareColor(sq, selected, lastMove, settings) }}
                  onClick={() => void click(sq)}
                >
                  {piece && (
                    <span
                      className={`chess-piece ${piece.color === 'White' ? 'white' : 'black'}`}
                      data-piece={`${piece.color} ${piece.piece_type}`}
                    >
                      {PIECE_GLYPHS[piece.piece_type]}
                    </span>
                  )}
                </button>
              );
            }),
          )}
        </div>
        <div className="chess-files" aria-hidden="true">
          {files.map((f) => (
            <span key={f}>{FILE_LETTERS[f]}</span>
          ))}
        </div>
      </div>
      {active && <p className="games-muted">Click a piece to select, then click a square to move</p>}
      {moves.length > 0 && (
        <div className="chess-recent">
          <h3>Recent Moves</h3>
          <p data-testid="recent-moves">{moves.join(' → ')}</p>
        </div>
      )}
    </>
  );
}
