// Pure rules of the game screens: the hub's cards; the chess board as the streamer sees and plays
// it, with the status texts, the settings' fallbacks and hints and the New Game choices; the word
// game's statuses, board, keyboard and boards; and the scene choice both game screens share.
import type {
  ChessGameStatus,
  ChessMove,
  ChessSettings,
  ChessState,
  LetterFeedback,
  PieceColor,
  PieceType,
  Square,
  WordleGuess,
  WordleSettings,
  WordleState,
  WordleStatus,
} from '../../api/games';

export const CHESS_POLL_MS = 500;
export const WORDLE_POLL_MS = 1000;
/** How long a game screen waits after connecting chat before it starts the game. */
export const CHAT_SETTLE_MS = 1000;
export const COPIED_MS = 1500;
/** The name the streamer's own moves are made under. */
export const STREAMER_NAME = 'Divedeer';

export const CHESS_SCENE_KEY = 'chess_selectedScene';
export const WORDLE_SCENE_KEY = 'wordle_selectedScene';

export interface GameCard {
  id: string;
  name: string;
  description: string;
  path: string;
  color: string;
  gradient: string;
  available: boolean;
}

export const GAME_CARDS: readonly GameCard[] = [
  {
    id: 'word-rush',
    name: 'Word Rush',
    description: 'Chat guesses a 5-letter word in 6 tries. Classic word-guessing fun!',
    path: '/games/word-rush',
    color: '#10b981',
    gradient: 'linear-gradient(135deg, #10b981, #059669)',
    available: true,
  },
  {
    id: 'chess',
    name: 'Chat Chess',
    description: 'Play chess with your chat! Viewers make moves and compete together.',
    path: '/games/chess',
    color: '#8b5cf6',
    gradient: 'linear-gradient(135deg, #8b5cf6, #6d28d9)',
    available: true,
  },
];

/** The scene to select from OBS's list: the stored one while OBS still has it, else the first. */
export function pickScene(names: readonly string[], stored: string | null): string | null {
  if (names.length === 0) return null;
  return stored !== null && names.includes(stored) ? stored : names[0];
}

/** The overlay server's chess page, beside the word game's page that the server names. */
export const chessOverlayUrl = (wordOverlayUrl: string) => wordOverlayUrl.replace('/overlay', '/chess');

/** A number field read as a whole number; `fallback` when it holds none, and also for 0 when `zeroFalls`. */
export function wholeNumber(text: string, fallback: number, zeroFalls: boolean): number {
  const n = Number.parseInt(text, 10);
  if (Number.isNaN(n) || (zeroFalls && n === 0)) return fallback;
  return n;
}

// ---- chess ---------------------------------------------------------------------------------

type StatusName = 'NotStarted' | 'InProgress' | 'Check' | 'Checkmate' | 'Stalemate' | 'Draw';

const statusName = (status: ChessGameStatus): StatusName | null => {
  if (typeof status === 'string') return status;
  if (status && typeof status === 'object') {
    if ('Check' in status) return 'Check';
    if ('Checkmate' in status) return 'Checkmate';
  }
  return null;
};

export function isChessActive(status: ChessGameStatus | undefined): boolean {
  const name = status === undefined ? null : statusName(status);
  return name === 'InProgress' || name === 'Check';
}

export function isChessOver(status: ChessGameStatus | undefined): boolean {
  const name = status === undefined ? null : statusName(status);
  return name === 'Checkmate' || name === 'Stalemate' || name === 'Draw';
}

export function chessStatusText(state: Pick<ChessState, 'status'> | null): string {
  if (!state) return 'Loading...';
  const s = state.status;
  switch (statusName(s)) {
    case 'NotStarted':
      return 'Not Started';
    case 'InProgress':
      return 'In Progress';
    case 'Check':
      return `${(s as { Check: { color: PieceColor } }).Check.color} is in Check!`;
    case 'Checkmate':
      return `Checkmate! ${(s as { Checkmate: { winner: PieceColor } }).Checkmate.winner} wins!`;
    case 'Stalemate':
      return 'Stalemate - Draw';
    case 'Draw':
      return 'Draw';
    default:
      return 'Unknown';
  }
}

/** The look of the status dot: running, over, or neither. */
export function chessTone(status: ChessGameStatus | undefined): 'active' | 'over' | 'idle' {
  if (isChessActive(status)) return 'active';
  return isChessOver(status) ? 'over' : 'idle';
}

/** Before the first game the record holds no piece at all. */
export const hasBoard = (state: ChessState | null): state is ChessState =>
  !!state && state.board.some((rank) => rank.some((square) => square !== null));

/** The files left to right and the ranks top to bottom, from the streamer's side. */
export function boardAxes(streamerColor: string): { files: number[]; ranks: number[] } {
  const up = [0, 1, 2, 3, 4, 5, 6, 7];
  const down = [...up].reverse();
  return streamerColor === 'black' ? { files: down, ranks: up } : { files: up, ranks: down };
}

export const FILE_LETTERS = 'abcdefgh';
export const squareName = (sq: Square) => `${FILE_LETTERS[sq.file]}${sq.rank + 1}`;
export const sameSquare = (a: Square | null, b: Square) => !!a && a.file === b.file && a.rank === b.rank;

/** a1 is dark. */
export const isLightSquare = (sq: Square) => (sq.file + sq.rank) % 2 === 1;

export const SELECTED_SQUARE = '#7c3aed';

export function squareColor(
  sq: Square,
  selected: Square | null,
  lastMove: ChessMove | undefined,
  colors: Pick<ChessSettings, 'board_light_color' | 'board_dark_color' | 'highlight_color'>,
): string {
  if (sameSquare(selected, sq)) return SELECTED_SQUARE;
  if (lastMove && (sameSquare(lastMove.from, sq) || sameSquare(lastMove.to, sq))) return colors.highlight_color;
  return isLightSquare(sq) ? colors.board_light_color : colors.board_dark_color;
}

export const PIECE_GLYPHS: Record<PieceType, string> = {
  King: '♚',
  Queen: '♛',
  Rook: '♜',
  Bishop: '♝',
  Knight: '♞',
  Pawn: '♟',
};

/** Whether the streamer's click may play now: an open game, or the streamer's own side to move. */
export function streamerMayMove(streamerColor: string, turn: PieceColor): boolean {
  return (
    streamerColor === 'random' ||
    (streamerColor === 'white' && turn === 'White') ||
    (streamerColor === 'black' && turn === 'Black')
  );
}

export type ClickOutcome =
  | { kind: 'none' }
  | { kind: 'chats-turn' }
  | { kind: 'select'; square: Square }
  | { kind: 'deselect' }
  | { kind: 'move'; notation: string };

/** What a click on a square does, given the position, the streamer's side and the selected square. */
export function clickOutcome(state: ChessState | null, streamerColor: string, selected: Square | null, sq: Square): ClickOutcome {
  if (!state || !isChessActive(state.status)) return { kind: 'none' };
  if (!streamerMayMove(streamerColor, state.current_turn)) return { kind: 'chats-turn' };
  const ownPiece = state.board[sq.rank]?.[sq.file]?.color === state.current_turn;
  if (!selected) return ownPiece ? { kind: 'select', square: sq } : { kind: 'none' };
  if (sameSquare(selected, sq)) return { kind: 'deselect' };
  if (ownPiece) return { kind: 'select', square: sq };
  return { kind: 'move', notation: squareName(selected) + squareName(sq) };
}

/** The last ten moves, oldest first, as "e2e4 (name)". */
export const recentMoves = (history: readonly ChessMove[]) =>
  history.slice(-10).map((m) => `${squareName(m.from)}${squareName(m.to)} (${m.user_name})`);

const orText = (value: string | undefined | null, fallback: string) => (value ? value : fallback);

/** The settings as the screen shows them: a missing or empty member reads as its fallback. */
export function chessSettingsView(s: Partial<ChessSettings> | null): ChessSettings {
  return {
    trigger_command: orText(s?.trigger_command, '!move'),
    enabled: s?.enabled ?? true,
    board_light_color: orText(s?.board_light_color, '#f0d9b5'),
    board_dark_color: orText(s?.board_dark_color, '#b58863'),
    highlight_color: orText(s?.highlight_color, '#aaa23a'),
    streamer_color: orText(s?.streamer_color, 'white'),
    flip_overlay: s?.flip_overlay ?? false,
    chat_mode: orText(s?.chat_mode, 'first'),
    voting_duration_seconds: s?.voting_duration_seconds || 30,
    user_cooldown_seconds: s?.user_cooldown_seconds ?? 0,
    sub_only: s?.sub_only ?? false,
    follower_only: s?.follower_only ?? false,
    follower_min_minutes: s?.follower_min_minutes ?? 0,
    allow_vips_bypass: s?.allow_vips_bypass ?? true,
    undo_move_enabled: s?.undo_move_enabled ?? false,
    undo_move_reward_id: s?.undo_move_reward_id ?? null,
    flip_board_enabled: s?.flip_board_enabled ?? false,
    flip_board_reward_id: s?.flip_board_reward_id ?? null,
  };
}

export const votingDuration = (text: string) => wholeNumber(text, 30, true);
export const userCooldown = (text: string) => wholeNumber(text, 0, false);
export const followMinutes = (text: string) => wholeNumber(text, 0, false);

export const streamerColorHint = (color: string) =>
  color === 'random'
    ? 'Anyone can make moves - collaborative game'
    : `You control ${color === 'white' ? 'White' : 'Black'} pieces, chat controls the other`;

export const flipOverlayHint = (on: boolean) =>
  on ? "Overlay shows streamer's view" : "Overlay shows chat's view (opposite of streamer)";

export const CHAT_MODES = [
  { value: 'first', label: 'First Valid Move Wins', hint: 'First person to type a valid move wins' },
  { value: 'voting', label: 'Voting Mode', hint: 'Chat votes on moves, most popular wins after timer' },
  { value: 'random', label: 'Random from Valid Moves', hint: 'Randomly picks from all valid moves suggested' },
] as const;

export const cooldownHint = (seconds: number) =>
  seconds > 0 ? `Each user must wait ${seconds}s between moves` : 'No cooldown - users can move immediately';

export const followHint = (minutes: number) =>
  minutes > 0 ? `Must have followed for at least ${minutes} minutes` : 'Any follower can participate';

export const showsBypass = (s: ChessSettings) => s.sub_only || s.follower_only || s.user_cooldown_seconds > 0;

export type Side = 'white' | 'black' | 'random';

/** "random" is settled here, with even chances, so that a started game has a side. */
export const resolveSide = (side: Side, random: () => number = Math.random): 'white' | 'black' =>
  side === 'random' ? (random() < 0.5 ? 'white' : 'black') : side;

/** The New Game dialog's preset choices. */
export function newGameChoices(s: ChessSettings | null): { side: Side; channelPoints: boolean } {
  const color = s?.streamer_color;
  return {
    side: color === 'black' || color === 'random' ? color : 'white',
    channelPoints: !!s && (s.undo_move_enabled || s.flip_board_enabled),
  };
}

/** The settings a game started from the dialog is played with. */
export function newGameSettings(s: ChessSettings, side: Side, channelPoints: boolean, random?: () => number): ChessSettings {
  return { ...s, streamer_color: resolveSide(side, random), undo_move_enabled: channelPoints, flip_board_enabled: channelPoints };
}

// ---- the word game -------------------------------------------------------------------------

export const wordleInProgress = (status: WordleStatus | undefined) => status === 'InProgress';
export const wordleLost = (status: WordleStatus | undefined) => status === 'Lost';
export function wordleWinner(status: WordleStatus | undefined): string | null {
  return status && typeof status === 'object' && 'Won' in status ? status.Won.winner : null;
}

export function wordleStatusText(state: Pick<WordleState, 'status'> | null): string {
  if (!state) return 'Loading...';
  const winner = wordleWinner(state.status);
  return winner !== null ? `Won by ${winner}!` : String(state.status);
}

export const KEY_ROWS = ['QWERTYUIOP', 'ASDFGHJKL', 'ZXCVBNM'] as const;

/** Each guessed letter's best news: correct once stays correct, present beats absent. */
export function keyboardStates(guesses: readonly WordleGuess[]): Record<string, LetterFeedback> {
  const states: Record<string, LetterFeedback> = {};
  for (const guess of guesses) {
    [...guess.word].forEach((ch, i) => {
      const letter = ch.toUpperCase();
      const feedback = guess.feedback[i];
      if (feedback === 'Correct') states[letter] = 'Correct';
      else if (feedback === 'Present') {
        if (states[letter] !== 'Correct') states[letter] = 'Present';
      } else if (feedback === 'Absent' && states[letter] === undefined) states[letter] = 'Absent';
    });
  }
  return states;
}

/** Rows of the board: the number of guesses allowed, six when that is missing or 0. */
export const rowCount = (maxGuesses: number | undefined | null) => maxGuesses || 6;

export const WORD_LENGTH = 5;

export interface Tile {
  letter: string;
  feedback: LetterFeedback | null;
  /** A letter bought with a reveal, shown where the next guess goes. */
  hint: boolean;
}

export interface BoardRow {
  tiles: Tile[];
  /** Who made the guess; null for a row without one. */
  user: string | null;
}

/** The guesses, oldest first, in `rows` rows; the letters revealed so far stand in the next empty row while the game runs. */
export function boardRows(state: WordleState | null, rows: number): BoardRow[] {
  const guesses = state?.guesses ?? [];
  const hintRow = state && wordleInProgress(state.status) ? guesses.length : -1;
  return Array.from({ length: rows }, (_, r): BoardRow => {
    const guess = guesses[r];
    if (guess) {
      const letters = [...guess.word.toUpperCase()];
      return {
        user: guess.user_name,
        tiles: Array.from({ length: WORD_LENGTH }, (_, i) => ({
          letter: letters[i] ?? '',
          feedback: guess.feedback[i] ?? null,
          hint: false,
        })),
      };
    }
    const tiles: Tile[] = Array.from({ length: WORD_LENGTH }, () => ({ letter: '', feedback: null, hint: false }));
    if (r === hintRow) {
      for (const { position, letter } of state?.revealed_letters ?? []) {
        if (position < WORD_LENGTH) tiles[position] = { letter: letter.toUpperCase(), feedback: null, hint: true };
      }
    }
    return { user: null, tiles };
  });
}

export function tileColor(
  feedback: LetterFeedback,
  s: Pick<WordleSettings, 'green_color' | 'yellow_color' | 'gray_color'> | null,
): string {
  if (feedback === 'Correct') return orText(s?.green_color, '#538d4e');
  if (feedback === 'Present') return orText(s?.yellow_color, '#b59f3b');
  return orText(s?.gray_color, '#3a3a3c');
}

/** The last five guesses, newest first. */
export const recentGuesses = (guesses: readonly WordleGuess[]) => guesses.slice(-5).reverse();

export const winsText = (n: number) => `${n} win${n === 1 ? '' : 's'}`;
export const lossesText = (n: number) => `${n} loss${n === 1 ? '' : 'es'}`;

export const maxGuessesField = (text: string) => wholeNumber(text, 6, true);
export const winnerPointsField = (text: string) => wholeNumber(text, 100, true);

/** The overlay's status line. */
export function overlayStatusText(state: WordleState | null): string {
  if (!state) return 'Loading...';
  const winner = wordleWinner(state.status);
  if (winner !== null) return `🎉 ${winner} wins!`;
  if (state.status === 'NotStarted') return 'Waiting for game...';
  if (state.status === 'InProgress') return `Guess ${state.guesses.length}/${rowCount(state.max_guesses)}`;
  if (state.status === 'Lost') return `Game Over! Word: ${state.target_word}`;
  return String(state.status);
}

/** The overlay draws the grid for a running or finished game only. */
export const overlayShowsGrid = (state: WordleState | null) =>
  !!state && (state.status === 'InProgress' || state.status === 'Lost' || wordleWinner(state.status) !== null);
