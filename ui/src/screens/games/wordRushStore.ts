import * as games from '../../api/games';
import type { LeaderboardEntry, LoserEntry, WordleSettings, WordleState } from '../../api/games';
import { useChatConnectionStore } from '../../stores/chatStores';
import { defineScreenStore } from '../../stores/screenStore';
import { connectChatFirst, loadEach } from './opening';

// What the Word Rush screen holds while it is shown: the game as the back end last reported it,
// the screen's copy of the settings (edited in place by the dialog, stored only by its "Save"),
// chat's status, both boards and the overlay page's address.

export interface WordRushScreenState {
  loading: boolean;
  game: WordleState | null;
  settings: WordleSettings | null;
  leaderboard: LeaderboardEntry[];
  losers: LoserEntry[];
  overlayUrl: string;
  dialogOpen: boolean;

  open(): Promise<void>;
  poll(): Promise<void>;
  start(): Promise<void>;
  end(): Promise<void>;
  toggleDialog(): void;
  closeDialog(): void;
  edit(change: Partial<WordleSettings>): void;
  save(): Promise<void>;
}

export const wordRushScreenStore = defineScreenStore<WordRushScreenState>((set, get) => ({
  loading: true,
  game: null,
  settings: null,
  leaderboard: [],
  losers: [],
  overlayUrl: '',
  dialogOpen: false,

  async open() {
    await loadEach('Failed to load Wordle state:', [
      games.getWordleState().then((game) => set({ game })),
      games.getWordleSettings().then((settings) => set({ settings })),
      useChatConnectionStore.getState().current(),
      games.getLeaderboard().then((leaderboard) => set({ leaderboard })),
      games.getLoserBoard().then((losers) => set({ losers })),
      games.getOverlayServerUrl().then((overlayUrl) => set({ overlayUrl })),
    ]);
    set({ loading: false });
  },

  async poll() {
    try {
      const [game, leaderboard, losers] = await Promise.all([
        games.getWordleState(),
        games.getLeaderboard(),
        games.getLoserBoard(),
      ]);
      set({ game, leaderboard, losers });
    } catch {
      // The next poll tries again.
    }
  },

  async start() {
    try {
      await connectChatFirst();
      set({ game: await games.startWordleGameWithAnnouncement() });
    } catch (e) {
      console.error('Failed to start game:', e);
    }
  },

  async end() {
    try {
      set({ game: await games.endWordleGame() });
    } catch (e) {
      console.error('Failed to end game:', e);
    }
  },

  toggleDialog: () => set((s) => ({ dialogOpen: !s.dialogOpen })),
  closeDialog: () => set({ dialogOpen: false }),
  edit: (change) => set((s) => ({ settings: s.settings && { ...s.settings, ...change } })),

  async save() {
    const { settings } = get();
    if (!settings) return;
    try {
      await games.saveWordleSettings(settings);
      set({ dialogOpen: false });
    } catch (e) {
      console.error('Failed to save settings:', e);
    }
  },
}));
