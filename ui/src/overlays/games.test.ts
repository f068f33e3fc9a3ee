import { afterEach, describe, expect, it } from 'vitest';
import { loadPage, serve, texts, unloadPage } from './page';

afterEach(unloadPage);

const guess = (word: string, feedback: string[], user_name = 'ann') => ({ word, feedback, user_name });
const game = (change: Record<string, unknown> = {}) => ({
  target_word: 'CRANE',
  guesses: [],
  max_guesses: 6,
  status: 'InProgress',
  game_number: 3,
  revealed_positions: [],
  revealed_letters: [],
  ...change,
});
const rows = () =>
  [...document.querySelectorAll('#grid .row')].map((row) =>
    [...row.querySelectorAll('.tile')].map((t) => t.textContent).join(''),
  );

describe('Word Rush page', () => {
  it('draws the guesses, the letters bought with a reveal in their places and six rows for max_guesses 0', async () => {
    const reply = {
      gameState: game({
        max_guesses: 0,
        guesses: [guess('cares', ['Correct', 'Present', 'Present', 'Absent', 'Absent'], '<i>eve</i>')],
        revealed_positions: [4, 2],
        revealed_letters: [
          { position: 4, letter: 'e' },
          { position: 2, letter: 'A' },
        ],
      }),
      leaderboard: [],
      loserBoard: null,
    };
    await loadPage('overlay.html', serve('/api/state', reply).route, { path: '/overlay' });
    expect(rows()).toEqual(['CARES', '  A E'.replaceAll(' ', ''), '', '', '', '']);
    const hint = document.querySelectorAll('#grid .row')[1].querySelectorAll('.tile');
    expect([...hint].map((t) => t.textContent)).toEqual(['', '', 'A', '', 'E']);
    expect(texts('.guesser')).toEqual(['@<i>eve</i>']);
    expect(document.querySelector('.guesser i')).toBeNull();
    expect(document.getElementById('status')!.textContent).toBe('Guess 1/6');
    expect(document.getElementById('game-number')!.textContent).toBe('Game #3');
    expect(texts('.empty-board')).toEqual(['No wins yet!', 'No losers yet!']);
  });

  it('colours the keys: Present then Correct is green, Correct then Absent stays green', async () => {
    const reply = {
      gameState: game({
        guesses: [
          guess('toast', ['Absent', 'Present', 'Absent', 'Absent', 'Absent']),
          guess('score', ['Absent', 'Absent', 'Correct', 'Absent', 'Absent']),
          guess('ooooo', ['Absent', 'Absent', 'Absent', 'Absent', 'Absent']),
        ],
      }),
      leaderboard: [],
      loserBoard: [],
    };
    await loadPage('overlay.html', serve('/api/state', reply).route, { path: '/overlay' });
    const key = (letter: string) => [...document.querySelectorAll('.key')].find((k) => k.textContent === letter)!.className;
    expect(key('O')).toBe('key correct');
    expect(key('T')).toBe('key absent');
    expect(key('Q')).toBe('key');
  });

  it('shows five of eight winners and redraws nothing for an identical reply', async () => {
    const winners = Array.from({ length: 8 }, (_, i) => ({ rank: i + 1, user_name: `w${i + 1}`, wins: 10 - i }));
    const { state, route } = serve('/api/state', {
      gameState: game({ status: { Won: { winner: 'ann' } } }),
      leaderboard: winners,
      loserBoard: [],
    });
    const page = await loadPage('overlay.html', route, { path: '/overlay' });
    expect(texts('.winners .who')).toEqual(['w1', 'w2', 'w3', 'w4', 'w5']);
    expect(document.getElementById('status')!.textContent).toBe('🎉 ann wins!');
    const drawn = document.querySelector('.winners')!;
    await page.advance(2000);
    expect(document.querySelector('.winners')).toBe(drawn);
    state.reply = { ...(state.reply as object), leaderboard: winners.slice(0, 1) };
    await page.advance(2000);
    expect(texts('.winners .who')).toEqual(['w1']);
  });
});

describe('Word Rush page in a browser source', () => {
  const sized = (width: number, height: number) => {
    Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
  };
  afterEach(() => sized(1024, 768));

  it.each([
    [1920, 1080, ''],
    [2560, 1440, ''],
    [1280, 720, 'scale(0.6666666666666666)'],
    // The narrower side sets the scale, so the whole picture shows.
    [1280, 1080, 'scale(0.6666666666666666)'],
    [1920, 540, 'scale(0.5)'],
  ])('at %i by %i the 1920 by 1080 picture is drawn with transform %j', async (width, height, transform) => {
    sized(width, height);
    await loadPage('overlay.html', serve('/api/state', { gameState: game(), leaderboard: [], loserBoard: [] }).route, {
      path: '/overlay',
    });
    expect(document.body.style.transform).toBe(transform);
  });

  it('follows the browser source when it is resized', async () => {
    sized(1920, 1080);
    await loadPage('overlay.html', serve('/api/state', { gameState: game(), leaderboard: [], loserBoard: [] }).route, {
      path: '/overlay',
    });
    sized(960, 540);
    window.dispatchEvent(new Event('resize'));
    expect(document.body.style.transform).toBe('scale(0.5)');
    sized(1920, 1080);
    window.dispatchEvent(new Event('resize'));
    expect(document.body.style.transform).toBe('');
  });
});

type Piece = { color: string; piece_type: string } | null;
const emptyBoard = (): Piece[][] => Array.from({ length: 8 }, () => Array<Piece>(8).fill(null));
const at = (file: number, rank: number) => ({ file, rank });

describe('Chat Chess page', () => {
  it.each([
    // [streamer colour, flip_overlay, rank labels top down, file labels, piece on the bottom left]
    ['white', false, '12345678', 'hgfedcba', 'black'],
    ['black', false, '87654321', 'abcdefgh', 'white'],
    ['white', true, '87654321', 'abcdefgh', 'white'],
    ['black', true, '12345678', 'hgfedcba', 'black'],
  ])('streamer %s with flip_overlay %s', async (color, flip, ranks, files, bottomLeft) => {
    const board = emptyBoard();
    board[0][7] = { color: 'White', piece_type: 'Rook' }; // h1
    board[7][0] = { color: 'Black', piece_type: 'Rook' }; // a8
    board[0][0] = { color: 'White', piece_type: 'King' }; // a1
    board[7][7] = { color: 'Black', piece_type: 'King' }; // h8
    const reply = {
      gameState: { board, current_turn: 'White', status: 'InProgress', move_history: [] },
      settings: { streamer_color: color, flip_overlay: flip },
    };
    await loadPage('chess.html', serve('/chess/state', reply).route, { path: '/chess' });
    expect(texts('.rank-label').join('')).toBe(ranks);
    expect(texts('.file-label').join('')).toBe(files);
    const squares = document.querySelectorAll('#board .square');
    expect(squares[56].querySelector('.piece')!.className).toBe(`piece ${bottomLeft}`);
    expect(document.getElementById('turn-text')!.textContent).toBe('White to move');
    expect(texts('#history')).toEqual(['No moves yet']);
  });

  it('lists the last ten of 25 moves, marks the last one and redraws nothing for an identical reply', async () => {
    const moves = Array.from({ length: 25 }, (_, i) => ({
      from: at(i % 8, 1),
      to: at(i % 8, 3),
      promotion: null,
      user_name: `p${i + 1}`,
    }));
    const reply = {
      gameState: { board: emptyBoard(), current_turn: 'Black', status: { Check: { color: 'Black' } }, move_history: moves },
      settings: { streamer_color: 'black', flip_overlay: false },
    };
    const { state, route } = serve('/chess/state', reply);
    const page = await loadPage('chess.html', route, { path: '/chess' });
    const history = texts('#history')[0].split(' → ');
    expect(history.length).toBe(10);
    expect(history[0]).toBe('h2h4 (p16)');
    expect(history[9]).toBe('a2a4 (p25)');
    expect(document.querySelectorAll('.square.last').length).toBe(2);
    expect(document.getElementById('status')!.textContent).toBe('Black is in CHECK!');

    const drawn = document.querySelector('#board .square');
    await page.advance(2000);
    expect(document.querySelector('#board .square')).toBe(drawn);
    state.reply = {
      ...reply,
      gameState: { ...reply.gameState, status: { Checkmate: { winner: 'White', winning_user: 'p25' } } },
    };
    await page.advance(2000);
    expect(document.getElementById('status')!.textContent).toBe('CHECKMATE! White wins! 🏆');
    expect((document.getElementById('turn') as HTMLElement).hidden).toBe(true);
  });

  it('waits for a game with an empty board as for "white" while there is no state', async () => {
    await loadPage('chess.html', serve('/chess/state', { gameState: null, settings: null }).route, { path: '/chess' });
    expect(document.getElementById('status')!.textContent).toBe('Waiting for game to start...');
    expect(texts('.file-label').join('')).toBe('hgfedcba');
    expect(document.querySelectorAll('#board .piece').length).toBe(0);
  });
});
