import { describe, expect, it } from 'vitest';
import type { ChessMove, ChessState, LetterFeedback, Piece, WordleGuess, WordleState } from '../../api/games';
import {
  boardAxes,
  boardRows,
  chessOverlayUrl,
  chessSettingsView,
  chessStatusText,
  clickOutcome,
  keyboardStates,
  maxGuessesField,
  newGameChoices,
  newGameSettings,
  overlayShowsGrid,
  overlayStatusText,
  pickScene,
  recentMoves,
  rowCount,
  squareColor,
  squareName,
  streamerMayMove,
  userCooldown,
  votingDuration,
  winnerPointsField,
  wordleStatusText,
} from './rules';

const F: Record<string, LetterFeedback> = { C: 'Correct', P: 'Present', A: 'Absent' };
const guess = (word: string, marks: string, user = 'ann'): WordleGuess => ({
  word,
  feedback: [...marks].map((m) => F[m]),
  user_name: user,
});

describe('the keyboard of letter states', () => {
  it.each([
    [
      'correct stays correct after a later present and absent',
      [guess('APPLE', 'CAAAA'), guess('CRANE', 'AAPAA'), guess('BLAST', 'AAAAA')],
      'A',
      'Correct',
    ],
    ['present beats a later absent', [guess('CRANE', 'AAPAA'), guess('BLAST', 'AAAAA')], 'A', 'Present'],
    ['a later present beats an earlier absent', [guess('BLAST', 'AAAAA'), guess('CRANE', 'AAPAA')], 'A', 'Present'],
    ['a later correct beats an earlier present', [guess('CRANE', 'AAPAA'), guess('APPLE', 'CAAAA')], 'A', 'Correct'],
    ['a letter present once and absent in the same word stays present', [guess('ALPHA', 'PAAAA')], 'A', 'Present'],
    ['lower-case letters count as their capital', [guess('crane', 'AAAAC')], 'E', 'Correct'],
    ['a letter never guessed has no state', [guess('CRANE', 'AAAAA')], 'Z', undefined],
  ])('%s', (_, guesses, letter, state) => {
    expect(keyboardStates(guesses)[letter]).toBe(state);
  });
});

describe('status texts', () => {
  it.each([
    [null, 'Loading...'],
    ['NotStarted', 'Not Started'],
    ['InProgress', 'In Progress'],
    [{ Check: { color: 'Black' } }, 'Black is in Check!'],
    [{ Checkmate: { winner: 'White', winning_user: 'ann' } }, 'Checkmate! White wins!'],
    ['Stalemate', 'Stalemate - Draw'],
    ['Draw', 'Draw'],
    ['Resigned', 'Unknown'],
  ])('chess %j reads %s', (status, text) => {
    expect(chessStatusText(status === null ? null : ({ status } as ChessState))).toBe(text);
  });

  const word = (status: WordleState['status'], guesses: WordleGuess[] = [], target = ''): WordleState => ({
    target_word: target,
    guesses,
    max_guesses: 6,
    status,
    game_number: 1,
    revealed_positions: [],
    revealed_letters: [],
  });
  it.each([
    [null, 'Loading...', 'Loading...'],
    [word('NotStarted'), 'NotStarted', 'Waiting for game...'],
    [word('InProgress', [guess('CRANE', 'AAAAA')]), 'InProgress', 'Guess 1/6'],
    [word('Lost', [], 'PLANT'), 'Lost', 'Game Over! Word: PLANT'],
    [word({ Won: { winner: 'bob' } }, [], 'PLANT'), 'Won by bob!', '🎉 bob wins!'],
  ])('word game %#: screen %s, overlay %s', (state, screenText, overlayText) => {
    expect(wordleStatusText(state)).toBe(screenText);
    expect(overlayStatusText(state)).toBe(overlayText);
    expect(overlayShowsGrid(state)).toBe(!!state && state.status !== 'NotStarted');
  });
});

// The opening position's pieces on ranks 1, 2, 7 and 8.
function startingBoard(): (Piece | null)[][] {
  const back: Piece['piece_type'][] = ['Rook', 'Knight', 'Bishop', 'Queen', 'King', 'Bishop', 'Knight', 'Rook'];
  return Array.from({ length: 8 }, (_, rank) =>
    Array.from({ length: 8 }, (_, file): Piece | null => {
      if (rank === 0) return { piece_type: back[file], color: 'White' };
      if (rank === 1) return { piece_type: 'Pawn', color: 'White' };
      if (rank === 6) return { piece_type: 'Pawn', color: 'Black' };
      if (rank === 7) return { piece_type: back[file], color: 'Black' };
      return null;
    }),
  );
}
const chess = (turn: 'White' | 'Black', status: ChessState['status'] = 'InProgress'): ChessState => ({
  board: startingBoard(),
  current_turn: turn,
  status,
  move_history: [],
  game_number: 1,
  can_castle_white_kingside: true,
  can_castle_white_queenside: true,
  can_castle_black_kingside: true,
  can_castle_black_queenside: true,
  en_passant_target: null,
  half_move_clock: 0,
  full_move_number: 1,
});
const sq = (name: string) => ({ file: name.charCodeAt(0) - 97, rank: Number(name[1]) - 1 });

describe('the chess board', () => {
  it('is drawn from the streamer’s side: Black sees h1 at the top left, White sees a8', () => {
    const corner = (color: string) => {
      const { files, ranks } = boardAxes(color);
      return [squareName({ file: files[0], rank: ranks[0] }), squareName({ file: files[7], rank: ranks[7] })];
    };
    expect(corner('black')).toEqual(['h1', 'a8']);
    expect(corner('white')).toEqual(['a8', 'h1']);
    expect(corner('random')).toEqual(['a8', 'h1']);
  });

  it('colours a1 dark, then marks the last move, and the selected square above all', () => {
    const colors = { board_light_color: 'light', board_dark_color: 'dark', highlight_color: 'last' };
    const last: ChessMove = { from: sq('e2'), to: sq('e4'), promotion: null, user_name: 'ann' };
    expect(squareColor(sq('a1'), null, undefined, colors)).toBe('dark');
    expect(squareColor(sq('b1'), null, undefined, colors)).toBe('light');
    expect(squareColor(sq('h8'), null, undefined, colors)).toBe('dark');
    expect(squareColor(sq('e2'), null, last, colors)).toBe('last');
    expect(squareColor(sq('e4'), null, last, colors)).toBe('last');
    expect(squareColor(sq('e4'), sq('e4'), last, colors)).toBe('#7c3aed');
  });

  it.each([
    ['white', 'White', true],
    ['white', 'Black', false],
    ['black', 'White', false],
    ['black', 'Black', true],
    ['random', 'White', true],
    ['random', 'Black', true],
  ] as const)('a streamer playing %s may click with %s to move: %s', (color, turn, may) => {
    expect(streamerMayMove(color, turn)).toBe(may);
  });

  it('selects the mover’s pieces, moves in coordinates, and ignores other squares', () => {
    const white = chess('White');
    expect(clickOutcome(white, 'white', null, sq('e2'))).toEqual({ kind: 'select', square: sq('e2') });
    expect(clickOutcome(white, 'white', null, sq('e4'))).toEqual({ kind: 'none' });
    expect(clickOutcome(white, 'white', null, sq('e7'))).toEqual({ kind: 'none' });
    expect(clickOutcome(white, 'white', sq('e2'), sq('e2'))).toEqual({ kind: 'deselect' });
    expect(clickOutcome(white, 'white', sq('e2'), sq('d2'))).toEqual({ kind: 'select', square: sq('d2') });
    expect(clickOutcome(white, 'white', sq('e2'), sq('e4'))).toEqual({ kind: 'move', notation: 'e2e4' });
    expect(clickOutcome(white, 'white', sq('g1'), sq('f3'))).toEqual({ kind: 'move', notation: 'g1f3' });
    expect(clickOutcome(chess('Black'), 'white', null, sq('e7'))).toEqual({ kind: 'chats-turn' });
    expect(clickOutcome(chess('Black'), 'random', null, sq('e7'))).toEqual({ kind: 'select', square: sq('e7') });
    expect(clickOutcome(chess('White', 'NotStarted'), 'white', null, sq('e2'))).toEqual({ kind: 'none' });
    expect(clickOutcome(chess('White', { Check: { color: 'White' } }), 'white', null, sq('e2'))).toEqual({
      kind: 'select',
      square: sq('e2'),
    });
    expect(clickOutcome(null, 'white', null, sq('e2'))).toEqual({ kind: 'none' });
  });

  it('lists the last ten moves, oldest first', () => {
    const moves = Array.from({ length: 12 }, (_, i): ChessMove => ({
      from: sq('a1'),
      to: { file: 0, rank: i % 8 },
      promotion: null,
      user_name: `u${i}`,
    }));
    const listed = recentMoves(moves);
    expect(listed).toHaveLength(10);
    expect(listed[0]).toBe('a1a3 (u2)');
    expect(listed[9]).toBe('a1a4 (u11)');
  });
});

describe('settings fields and fallbacks', () => {
  it.each([
    ['max guesses', maxGuessesField, '0', 6],
    ['max guesses', maxGuessesField, '', 6],
    ['max guesses', maxGuessesField, '8', 8],
    ['winner points', winnerPointsField, 'x', 100],
    ['voting duration', votingDuration, '0', 30],
    ['voting duration', votingDuration, '', 30],
    ['voting duration', votingDuration, '45', 45],
    ['user cooldown', userCooldown, '0', 0],
    ['user cooldown', userCooldown, '', 0],
    ['user cooldown', userCooldown, '12', 12],
  ])('%s typed as %j reads %d', (_, field, text, value) => {
    expect(field(text)).toBe(value);
  });

  it('shows missing or empty chess settings as their fallbacks, keeping a zero cooldown', () => {
    const view = chessSettingsView({
      streamer_color: '',
      board_light_color: '',
      voting_duration_seconds: 0,
      user_cooldown_seconds: 0,
    });
    expect(view).toMatchObject({
      streamer_color: 'white',
      board_light_color: '#f0d9b5',
      board_dark_color: '#b58863',
      highlight_color: '#aaa23a',
      chat_mode: 'first',
      voting_duration_seconds: 30,
      user_cooldown_seconds: 0,
      allow_vips_bypass: true,
      undo_move_enabled: false,
    });
    expect(rowCount(0)).toBe(6);
    expect(rowCount(undefined)).toBe(6);
    expect(rowCount(4)).toBe(4);
  });
});

describe('a new chess game', () => {
  const base = chessSettingsView({ streamer_color: 'random', undo_move_enabled: true, undo_move_reward_id: 'r1' });

  it('presets the dialog from the settings', () => {
    expect(newGameChoices(base)).toEqual({ side: 'random', channelPoints: true });
    expect(newGameChoices(null)).toEqual({ side: 'white', channelPoints: false });
  });

  it('resolves "Random" to white or black only, and sets both channel-point actions alike', () => {
    for (const draw of [0, 0.25, 0.4999, 0.5, 0.75, 0.9999]) {
      const next = newGameSettings(base, 'random', false, () => draw);
      expect(next.streamer_color).toBe(draw < 0.5 ? 'white' : 'black');
      expect(next).toMatchObject({ undo_move_enabled: false, flip_board_enabled: false, undo_move_reward_id: 'r1' });
    }
    expect(newGameSettings(base, 'black', true)).toMatchObject({
      streamer_color: 'black',
      undo_move_enabled: true,
      flip_board_enabled: true,
    });
  });
});

describe('the word board', () => {
  const state = (status: WordleState['status']): WordleState => ({
    target_word: '',
    guesses: [guess('crane', 'AAPAC', 'ann')],
    max_guesses: 6,
    status,
    game_number: 2,
    revealed_positions: [3, 0],
    revealed_letters: [
      { position: 3, letter: 'n' },
      { position: 0, letter: 'P' },
    ],
  });

  it('draws the guesses upper-case and puts the revealed letters in the next empty row while the game runs', () => {
    const rows = boardRows(state('InProgress'), 6);
    expect(rows).toHaveLength(6);
    expect(rows[0].tiles.map((t) => t.letter).join('')).toBe('CRANE');
    expect(rows[0].user).toBe('ann');
    expect(rows[1].tiles.map((t) => (t.hint ? t.letter : '.')).join('')).toBe('P..N.');
    expect(rows[2].tiles.every((t) => t.letter === '' && !t.hint)).toBe(true);

    expect(boardRows(state('Lost'), 6)[1].tiles.some((t) => t.hint)).toBe(false);
    expect(boardRows(null, 6).every((r) => r.user === null)).toBe(true);
  });

  it('does not draw guesses beyond its rows', () => {
    const s = { ...state('InProgress'), guesses: Array.from({ length: 8 }, (_, i) => guess('CRANE', 'AAAAA', `u${i}`)) };
    expect(boardRows(s, 6).map((r) => r.user)).toEqual(['u0', 'u1', 'u2', 'u3', 'u4', 'u5']);
  });
});

describe('shared rules', () => {
  it('keeps a stored scene OBS still has, else takes the first', () => {
    expect(pickScene(['Main', 'BRB'], 'BRB')).toBe('BRB');
    expect(pickScene(['Main', 'BRB'], 'Gone')).toBe('Main');
    expect(pickScene(['Main', 'BRB'], null)).toBe('Main');
    expect(pickScene([], 'BRB')).toBeNull();
  });

  it('points the chess address at the chess page', () => {
    expect(chessOverlayUrl('http://localhost:9876/overlay')).toBe('http://localhost:9876/chess');
  });
});
