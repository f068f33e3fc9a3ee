// The chat games: chess played by chat against the streamer, and the word game "Word Rush" with its
// winners' and losers' boards; and the overlay server's address for OBS.
import { invoke } from '../bridge';

export type PieceType = 'King' | 'Queen' | 'Rook' | 'Bishop' | 'Knight' | 'Pawn';
export type PieceColor = 'White' | 'Black';

export interface Piece {
  piece_type: PieceType;
  color: PieceColor;
}

/** Files and ranks 0 to 7: file 0 is the a-file, rank 0 White's back rank. */
export interface Square {
  file: number;
  rank: number;
}

export interface ChessMove {
  from: Square;
  to: Square;
  promotion: PieceType | null;
  user_name: string;
}

export type ChessGameStatus =
  | 'NotStarted'
  | 'InProgress'
  | { Check: { color: PieceColor } }
  | { Checkmate: { winner: PieceColor; winning_user: string } }
  | 'Stalemate'
  | 'Draw';

export interface ChessState {
  /** [rank][file]; every square empty before the first game. */
  board: (Piece | null)[][];
  current_turn: PieceColor;
  status: ChessGameStatus;
  move_history: ChessMove[];
  game_number: number;
  can_castle_white_kingside: boolean;
  can_castle_white_queenside: boolean;
  can_castle_black_kingside: boolean;
  can_castle_black_queenside: boolean;
  en_passant_target: Square | null;
  half_move_clock: number;
  full_move_number: number;
}

export interface ChessSettings {
  trigger_command: string;
  enabled: boolean;
  board_light_color: string;
  board_dark_color: string;
  highlight_color: string;
  /** "white", "black" or "random". */
  streamer_color: string;
  flip_overlay: boolean;
  /** "first", "voting" or "random". */
  chat_mode: string;
  voting_duration_seconds: number;
  user_cooldown_seconds: number;
  sub_only: boolean;
  follower_only: boolean;
  follower_min_minutes: number;
  allow_vips_bypass: boolean;
  undo_move_enabled: boolean;
  undo_move_reward_id: string | null;
  flip_board_enabled: boolean;
  flip_board_reward_id: string | null;
}

export type LetterFeedback = 'Correct' | 'Present' | 'Absent';

export type WordleStatus = 'NotStarted' | 'InProgress' | { Won: { winner: string } } | 'Lost';

export interface WordleGuess {
  /** Upper case. */
  word: string;
  feedback: LetterFeedback[];
  user_name: string;
}

export interface RevealedLetter {
  /** 0 is the first letter. */
  position: number;
  letter: string;
}

export interface WordleState {
  /** Empty while a game runs and before the first one. */
  target_word: string;
  guesses: WordleGuess[];
  max_guesses: number;
  status: WordleStatus;
  game_number: number;
  revealed_positions: number[];
  revealed_letters: RevealedLetter[];
}

export interface WordleSettings {
  trigger_command: string;
  word_length: number;
  max_guesses: number;
  winner_points: number;
  auto_new_game: boolean;
  cooldown_seconds: number;
  green_color: string;
  yellow_color: string;
  gray_color: string;
  enabled: boolean;
  reveal_letter_enabled: boolean;
  reveal_letter_reward_id: string | null;
}

export interface LeaderboardEntry {
  user_name: string;
  wins: number;
  /** From 1. */
  rank: number;
}

export interface LoserEntry {
  user_name: string;
  losses: number;
  rank: number;
}

export const getChessState = () => invoke('get_chess_state');
export const getChessSettings = () => invoke('get_chess_settings');
export const saveChessSettings = (settings: ChessSettings) => invoke('save_chess_settings', { settings });
export const startChessGame = () => invoke('start_chess_game');
export const endChessGame = () => invoke('end_chess_game');
export const submitChessMove = (moveNotation: string, userName: string) =>
  invoke('submit_chess_move', { moveNotation, userName });

export const getWordleState = () => invoke('get_wordle_state');
export const getWordleSettings = () => invoke('get_wordle_settings');
/** In memory only: the settings are the defaults again after a restart. */
export const saveWordleSettings = (settings: WordleSettings) => invoke('save_wordle_settings', { settings });
/** Starts a game and announces it in chat. */
export const startWordleGameWithAnnouncement = () => invoke('start_wordle_game_with_announcement');
export const endWordleGame = () => invoke('end_wordle_game');
export const getLeaderboard = () => invoke('get_leaderboard');
export const getLoserBoard = () => invoke('get_loser_board');

/** The word game's overlay page on the overlay server, which this starts when it is not running. */
export const getOverlayServerUrl = () => invoke('get_overlay_server_url');
