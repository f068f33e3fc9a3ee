import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChessSettings, ChessState, Piece, WordleGuess, WordleSettings, WordleState } from '../../api/games';
import { useOBSStore } from '../../stores/obsStore';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: GamesScreen } = await import('./GamesScreen');
const { default: ChessScreen } = await import('./ChessScreen');
const { default: WordRushScreen } = await import('./WordRushScreen');
const { default: WordleOverlay } = await import('./WordleOverlay');
const { listenToPeerStatuses, resetPeerStatuses } = await import('../../stores/peerStatuses');

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const offline = { connected: false, channel: null };
const online = { connected: true, channel: 'corvus' };

function show(element: React.ReactNode, path = '/') {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/" element={element} />
        <Route path="*" element={<p data-testid="route" />} />
      </Routes>
    </MemoryRouter>,
  );
  return settle();
}

let unlisten: () => void;
beforeEach(async () => {
  vi.useFakeTimers();
  resetPeerStatuses();
  unlisten = await listenToPeerStatuses();
  localStorage.clear();
  useOBSStore.setState({ connected: false });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  unlisten();
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('the hub lists Word Rush, then Chat Chess, and a click opens the game', async () => {
  render(
    <MemoryRouter>
      <Routes>
        <Route path="/" element={<GamesScreen />} />
        <Route path="/games/chess" element={<p>chess opened</p>} />
      </Routes>
    </MemoryRouter>,
  );
  const names = [...document.querySelectorAll('.games-card-name')].map((n) => n.textContent);
  expect(names).toEqual(['Word Rush', 'Chat Chess']);
  expect(screen.getByText('More Games Coming Soon!')).toBeTruthy();
  fireEvent.click(document.querySelector('[data-game="chess"]') as HTMLElement);
  expect(screen.getByText('chess opened')).toBeTruthy();
});

// ---- chess ---------------------------------------------------------------------------------

function startingBoard(): (Piece | null)[][] {
  const back: Piece['piece_type'][] = ['Rook', 'Knight', 'Bishop', 'Queen', 'King', 'Bishop', 'Knight', 'Rook'];
  return Array.from({ length: 8 }, (_, rank) =>
    Array.from({ length: 8 }, (_, file): Piece | null => {
      if (rank === 0 || rank === 7) return { piece_type: back[file], color: rank === 0 ? 'White' : 'Black' };
      if (rank === 1 || rank === 6) return { piece_type: 'Pawn', color: rank === 1 ? 'White' : 'Black' };
      return null;
    }),
  );
}
const chessState = (change: Partial<ChessState> = {}): ChessState => ({
  board: startingBoard(),
  current_turn: 'White',
  status: 'InProgress',
  move_history: [],
  game_number: 3,
  can_castle_white_kingside: true,
  can_castle_white_queenside: true,
  can_castle_black_kingside: true,
  can_castle_black_queenside: true,
  en_passant_target: null,
  half_move_clock: 0,
  full_move_number: 1,
  ...change,
});
const chessSettings = (change: Partial<ChessSettings> = {}): ChessSettings => ({
  trigger_command: '!move',
  enabled: true,
  board_light_color: '#f0d9b5',
  board_dark_color: '#b58863',
  highlight_color: '#aaa23a',
  streamer_color: 'white',
  flip_overlay: false,
  chat_mode: 'first',
  voting_duration_seconds: 30,
  user_cooldown_seconds: 0,
  sub_only: false,
  follower_only: false,
  follower_min_minutes: 0,
  allow_vips_bypass: true,
  undo_move_enabled: false,
  undo_move_reward_id: null,
  flip_board_enabled: false,
  flip_board_reward_id: null,
  ...change,
});
const square = (name: string) => document.querySelector(`[data-square="${name}"]`) as HTMLElement;
const pieceOn = (name: string) => square(name)?.querySelector('[data-piece]')?.getAttribute('data-piece') ?? null;

describe('the chess screen', () => {
  let state: ChessState;
  let settings: ChessSettings;
  beforeEach(() => {
    state = chessState({ status: 'NotStarted', board: startingBoard().map((r) => r.map(() => null)), game_number: 0 });
    settings = chessSettings();
    backend.answer({
      get_chess_state: () => state,
      get_chess_settings: () => settings,
      get_chat_status: () => offline,
      get_overlay_server_url: () => 'http://localhost:9876/overlay',
      save_chess_settings: (a) => {
        settings = (a as { settings: ChessSettings }).settings;
        return null;
      },
      start_chess_game: () => (state = chessState()),
      connect_twitch_chat: () => {
        throw 'Failed to connect to Twitch IRC: refused';
      },
    });
  });

  it('starts with chat offline after trying to connect it, with "Random" settled to a side', async () => {
    await show(<ChessScreen />);
    expect(screen.getByText('No game in progress')).toBeTruthy();
    expect(screen.getByText('Chat Offline')).toBeTruthy();
    expect(screen.getByText('http://localhost:9876/chess')).toBeTruthy();
    expect(screen.getByTestId('chess-status').textContent).toBe('Not Started');

    fireEvent.click(screen.getByText('Start Game'));
    const dialog = within(screen.getByRole('dialog'));
    fireEvent.click(dialog.getByText('Random'));
    fireEvent.click(dialog.getByRole('switch', { name: 'Channel Points' }));
    fireEvent.click(dialog.getByTestId('start-chess-game'));
    await settle();

    const saved = callsOf('save_chess_settings')[0] as { settings: ChessSettings };
    expect(['white', 'black']).toContain(saved.settings.streamer_color);
    expect(saved.settings).toMatchObject({ undo_move_enabled: true, flip_board_enabled: true });
    expect(callsOf('connect_twitch_chat')).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith('Failed to connect chat:', 'Failed to connect to Twitch IRC: refused');
    expect(callsOf('start_chess_game')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(pieceOn('e2')).toBe('White Pawn');
    expect(screen.getByText('End Game')).toBeTruthy();
  });

  it('plays the streamer’s clicks as "Divedeer", refuses chat’s turn, and shows a refusal for 3 s', async () => {
    state = chessState();
    backend.handlers.submit_chess_move = (a) => {
      const { moveNotation } = a as { moveNotation: string };
      if (moveNotation === 'e2e5') throw 'Invalid pawn move';
      const board = startingBoard();
      board[3][4] = board[1][4];
      board[1][4] = null;
      return (state = chessState({
        board,
        current_turn: 'Black',
        move_history: [{ from: { file: 4, rank: 1 }, to: { file: 4, rank: 3 }, promotion: null, user_name: 'Divedeer' }],
      }));
    };
    await show(<ChessScreen />);

    fireEvent.click(square('e2'));
    fireEvent.click(square('e5'));
    await settle();
    expect(screen.getByText('Invalid pawn move')).toBeTruthy();
    expect(square('e2').style.background).toBe('rgb(124, 58, 237)');
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(screen.queryByText('Invalid pawn move')).toBeNull();

    fireEvent.click(square('e4'));
    await settle();
    expect(callsOf('submit_chess_move')).toEqual([
      { moveNotation: 'e2e5', userName: 'Divedeer' },
      { moveNotation: 'e2e4', userName: 'Divedeer' },
    ]);
    expect(pieceOn('e4')).toBe('White Pawn');
    expect(screen.getByTestId('recent-moves').textContent).toBe('e2e4 (Divedeer)');

    fireEvent.click(square('e7'));
    await settle();
    expect(screen.getByText("It's chat's turn!")).toBeTruthy();
    expect(callsOf('submit_chess_move')).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.queryByText("It's chat's turn!")).toBeNull();
  });

  it('shows chat’s moves within a poll while the open panel keeps its edits', async () => {
    state = chessState();
    await show(<ChessScreen />);
    fireEvent.click(screen.getByText('Settings'));
    const command = screen.getByPlaceholderText('!move');
    fireEvent.change(command, { target: { value: '!play' } });

    const board = startingBoard();
    board[4][4] = board[6][4];
    board[6][4] = null;
    state = chessState({ board });
    settings = chessSettings({ trigger_command: '!other' });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(pieceOn('e5')).toBe('Black Pawn');
    expect((command as HTMLInputElement).value).toBe('!play');

    fireEvent.change(screen.getByDisplayValue('First Valid Move Wins'), { target: { value: 'voting' } });
    fireEvent.change(screen.getByDisplayValue('30'), { target: { value: '0' } });
    fireEvent.click(screen.getByText('Save Settings'));
    await settle();
    expect(callsOf('save_chess_settings')).toEqual([
      { settings: chessSettings({ trigger_command: '!play', chat_mode: 'voting', voting_duration_seconds: 30 }) },
    ]);
    expect(screen.getByText('How to Play')).toBeTruthy();
  });

  it('draws a checkmate as over, with the winner and "New Game"', async () => {
    state = chessState({ status: { Checkmate: { winner: 'Black', winning_user: 'ann' } } });
    settings = chessSettings({ streamer_color: 'black' });
    await show(<ChessScreen />);
    expect(screen.getByTestId('chess-status').textContent).toBe('Checkmate! Black wins!');
    expect(screen.getByText('New Game')).toBeTruthy();
    // Black's side: h1 at the top left.
    expect(document.querySelector('.chess-square')?.getAttribute('data-square')).toBe('h1');
  });
});

// ---- word rush -----------------------------------------------------------------------------

const wordleSettings = (change: Partial<WordleSettings> = {}): WordleSettings => ({
  trigger_command: '!guess',
  word_length: 5,
  max_guesses: 6,
  winner_points: 100,
  auto_new_game: true,
  cooldown_seconds: 30,
  green_color: '#538d4e',
  yellow_color: '#b59f3b',
  gray_color: '#3a3a3c',
  enabled: true,
  reveal_letter_enabled: false,
  reveal_letter_reward_id: null,
  ...change,
});
const wordle = (change: Partial<WordleState> = {}): WordleState => ({
  target_word: '',
  guesses: [],
  max_guesses: 6,
  status: 'NotStarted',
  game_number: 0,
  revealed_positions: [],
  revealed_letters: [],
  ...change,
});
const guess = (word: string, marks: string, user_name: string): WordleGuess => ({
  word,
  user_name,
  feedback: [...marks].map((m) => (m === 'C' ? 'Correct' : m === 'P' ? 'Present' : 'Absent')),
});
const rowText = (r: number) =>
  [...document.querySelectorAll('.wordle-row')[r].querySelectorAll('.wordle-tile')].map((t) => t.textContent || '.').join('');

describe('the Word Rush screen', () => {
  let game: WordleState;
  beforeEach(() => {
    game = wordle();
    backend.answer({
      get_wordle_state: () => game,
      get_wordle_settings: () => wordleSettings(),
      get_chat_status: () => offline,
      get_leaderboard: () => [],
      get_loser_board: () => [],
      get_overlay_server_url: () => 'http://localhost:9876/overlay',
      // As the back end does: the reading connection's change is announced before the answer.
      connect_twitch_chat: () => {
        backend.send('chat-status-changed', online);
        return online;
      },
      end_wordle_game: () => (game = { ...game, status: 'NotStarted', target_word: 'PLANT' }),
      get_scenes: () => [
        { id: '0', name: 'Main', is_active: true },
        { id: '1', name: 'Game', is_active: false },
      ],
    });
  });

  it('before a game shows six empty rows and no keyboard; a start connects chat, waits, and asks for the announced game', async () => {
    // Without the overlay server the rest of the opening still lands.
    delete backend.handlers.get_overlay_server_url;
    await show(<WordRushScreen />);
    expect(console.error).toHaveBeenCalledWith('Failed to load Wordle state:', 'Command get_overlay_server_url not found');
    expect(screen.getByText('!guess WORD')).toBeTruthy();
    expect(screen.queryByText('OBS:')).toBeNull();
    expect(document.querySelectorAll('.wordle-row')).toHaveLength(6);
    expect(screen.getByTestId('wordle-status').textContent).toBe('NotStarted');
    expect(screen.queryByText('Available Letters')).toBeNull();
    expect(screen.queryByText(/Game #/)).toBeNull();

    fireEvent.click(screen.getByText('Start Game'));
    await settle();
    expect(callsOf('connect_twitch_chat')).toHaveLength(1);
    expect(callsOf('start_wordle_game_with_announcement')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(callsOf('start_wordle_game_with_announcement')).toHaveLength(1);
    // Another part of the program answers it; without it the start is only logged.
    expect(console.error).toHaveBeenCalledWith('Failed to start game:', 'Command start_wordle_game_with_announcement not found');
    expect(screen.getByText('#corvus')).toBeTruthy();
    expect(screen.getByText('New Game')).toBeTruthy();
  });

  it('fills the board and keyboard from the poll, shows the win, and keeps the guesses after "End Game"', async () => {
    await show(<WordRushScreen />);
    game = wordle({
      status: 'InProgress',
      game_number: 1,
      guesses: [guess('CRANE', 'AAPAA', 'ann'), guess('SALTY', 'AAAAA', 'bob')],
      revealed_letters: [{ position: 4, letter: 'T' }],
      revealed_positions: [4],
    });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(rowText(0)).toBe('CRANE');
    expect(rowText(2)).toBe('....T');
    const key = (l: string) => document.querySelector(`[data-key="${l}"]`)?.getAttribute('data-state');
    expect([key('A'), key('C'), key('Q')]).toEqual(['Present', 'Absent', null]);
    expect(screen.getByText('Game #1')).toBeTruthy();

    fireEvent.click(screen.getByText('End Game'));
    await settle();
    expect(screen.getByTestId('wordle-status').textContent).toBe('NotStarted');
    expect(rowText(1)).toBe('SALTY');

    game = {
      ...game,
      status: { Won: { winner: 'cat' } },
      target_word: 'PLANT',
      guesses: [...game.guesses, guess('PLANT', 'CCCCC', 'cat')],
    };
    backend.handlers.get_leaderboard = () => [
      { user_name: 'cat', wins: 1, rank: 1 },
      { user_name: 'ann', wins: 3, rank: 2 },
    ];
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText('🎉 cat wins!')).toBeTruthy();
    expect(screen.getByText('PLANT', { selector: 'strong' })).toBeTruthy();
    expect(screen.getByText('1 win')).toBeTruthy();
    expect(screen.getByText('3 wins')).toBeTruthy();
    expect(screen.getByText('Start Game')).toBeTruthy();
  });

  it('replaces a stored scene OBS no longer has by the first, and stores it', async () => {
    localStorage.setItem('wordle_selectedScene', 'Gone');
    useOBSStore.setState({ connected: true });
    await show(<WordRushScreen />);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('Main');
    expect(localStorage.getItem('wordle_selectedScene')).toBe('Main');
  });

  it('edits the settings in place, reading an empty "Max Guesses" as 6, and saves them', async () => {
    backend.handlers.save_wordle_settings = () => null;
    await show(<WordRushScreen />);
    fireEvent.click(screen.getByText('Settings'));
    const dialog = within(screen.getByRole('dialog'));
    fireEvent.change(dialog.getByDisplayValue('6'), { target: { value: '4' } });
    expect(document.querySelectorAll('.wordle-row')).toHaveLength(4);
    fireEvent.change(dialog.getByDisplayValue('4'), { target: { value: '' } });
    fireEvent.click(dialog.getByRole('switch', { name: 'Reveal Letter' }));
    fireEvent.click(dialog.getByText('Save Settings'));
    await settle();
    expect(callsOf('save_wordle_settings')).toEqual([
      { settings: wordleSettings({ max_guesses: 6, reveal_letter_enabled: true }) },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the word game overlay', () => {
  it('waits for the first game, then draws the grid with at most five winners and the configured trigger', async () => {
    let game = wordle();
    backend.answer({
      get_wordle_state: () => game,
      get_wordle_settings: () => wordleSettings({ trigger_command: '!w' }),
      get_leaderboard: () => ['a', 'b', 'c', 'd', 'e', 'f'].map((user_name, i) => ({ user_name, wins: 6 - i, rank: i + 1 })),
    });
    await show(<WordleOverlay />);
    expect(screen.getByTestId('overlay-status').textContent).toBe('Waiting for game...');
    expect(screen.queryByTestId('overlay-grid')).toBeNull();
    expect(document.querySelectorAll('.wordle-overlay-winner')).toHaveLength(5);
    expect(screen.getByText('!w WORD')).toBeTruthy();

    game = wordle({ status: 'InProgress', game_number: 2, guesses: [guess('CRANE', 'CAAAA', 'ann')] });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByTestId('overlay-status').textContent).toBe('Guess 1/6');
    expect(screen.getByText('@ann')).toBeTruthy();
    expect(document.querySelector('.wordle-overlay-number')?.textContent).toBe('#2');
    expect(callsOf('get_wordle_settings')).toHaveLength(1);
  });
});
