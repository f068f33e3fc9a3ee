import * as games from '../../api/games';
import type { ChessSettings, ChessState, Square } from '../../api/games';
import { errorText } from '../../stores/messageStore';
import { useChatConnectionStore } from '../../stores/chatStores';
import { defineScreenStore } from '../../stores/screenStore';
import { connectChatFirst, loadEach } from './opening';
import { chessOverlayUrl, clickOutcome, newGameChoices, newGameSettings, STREAMER_NAME, type Side } from './rules';

// What the Chess screen holds while it is shown: the last game record and settings received, chat's
// status, the overlay's address, the selected square with the line under the header, the settings
// panel and the New Game dialog. The game itself lives in the back end; the poll brings chat's
// moves. While the settings panel is open the poll leaves the settings alone, so the panel edits
// them in place and closing it unsaved lets the next poll put the stored ones back.

const CHATS_TURN_MS = 2000;
const REFUSED_MS = 3000;

export interface NewGameDialog {
  open: boolean;
  side: Side;
  channelPoints: boolean;
}

export interface ChessScreenState {
  loading: boolean;
  state: ChessState | null;
  settings: ChessSettings | null;
  overlayUrl: string;
  selected: Square | null;
  message: string | null;
  panelOpen: boolean;
  dialog: NewGameDialog;

  open(): Promise<void>;
  poll(): Promise<void>;
  click(square: Square): Promise<void>;
  togglePanel(): void;
  edit(change: Partial<ChessSettings>): void;
  saveSettings(): Promise<void>;
  openNewGame(): void;
  setDialog(change: Partial<NewGameDialog>): void;
  closeNewGame(): void;
  startGame(): Promise<void>;
  endGame(): Promise<void>;
}

export const chessScreenStore = defineScreenStore<ChessScreenState>((set, get) => {
  // A newer line replaces an older one before the older one's time is up.
  let shown = 0;
  const showFor = (message: string, ms: number) => {
    const mine = ++shown;
    set({ message });
    setTimeout(() => {
      if (shown === mine) set({ message: null });
    }, ms);
  };
  const played = (state: ChessState) => {
    shown++;
    set({ state, selected: null, message: null });
  };

  return {
    loading: true,
    state: null,
    settings: null,
    overlayUrl: '',
    selected: null,
    message: null,
    panelOpen: false,
    dialog: { open: false, side: 'white', channelPoints: false },

    async open() {
      await loadEach('Failed to load Chess state:', [
        games.getChessState().then((state) => set({ state })),
        games.getChessSettings().then((settings) => set({ settings })),
        useChatConnectionStore.getState().current(),
        games.getOverlayServerUrl().then((url) => set({ overlayUrl: chessOverlayUrl(url) })),
      ]);
      set({ loading: false });
    },

    async poll() {
      try {
        const [state, settings] = await Promise.all([games.getChessState(), games.getChessSettings()]);
        set(get().panelOpen ? { state } : { state, settings });
      } catch {
        // The next poll tries again.
      }
    },

    async click(square) {
      const { state, settings, selected } = get();
      const outcome = clickOutcome(state, settings?.streamer_color || 'white', selected, square);
      switch (outcome.kind) {
        case 'none':
          return;
        case 'chats-turn':
          showFor("It's chat's turn!", CHATS_TURN_MS);
          return;
        case 'select':
          shown++;
          set({ selected: outcome.square, message: null });
          return;
        case 'deselect':
          set({ selected: null });
          return;
        case 'move':
          try {
            played(await games.submitChessMove(outcome.notation, STREAMER_NAME));
          } catch (e) {
            showFor(errorText(e), REFUSED_MS);
          }
      }
    },

    togglePanel: () => set((s) => ({ panelOpen: !s.panelOpen })),
    edit: (change) => set((s) => ({ settings: s.settings && { ...s.settings, ...change } })),

    async saveSettings() {
      const { settings } = get();
      if (!settings) return;
      try {
        await games.saveChessSettings(settings);
        set({ panelOpen: false });
      } catch (e) {
        console.error('Failed to save settings:', e);
      }
    },

    openNewGame: () => set((s) => ({ dialog: { open: true, ...newGameChoices(s.settings) } })),
    setDialog: (change) => set((s) => ({ dialog: { ...s.dialog, ...change } })),
    closeNewGame: () => set((s) => ({ dialog: { ...s.dialog, open: false } })),

    async startGame() {
      const { settings, dialog } = get();
      try {
        if (settings) {
          const next = newGameSettings(settings, dialog.side, dialog.channelPoints);
          await games.saveChessSettings(next);
          set({ settings: next });
        }
        await connectChatFirst();
        played(await games.startChessGame());
        get().closeNewGame();
      } catch (e) {
        console.error('Failed to start game:', e);
      }
    },

    async endGame() {
      try {
        played(await games.endChessGame());
      } catch (e) {
        console.error('Failed to end game:', e);
      }
    },
  };
});
