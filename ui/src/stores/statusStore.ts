import { create } from 'zustand';
import * as chat from '../api/chat';
import type { ChatBotStatus } from '../api/chat';
import * as hue from '../api/hue';
import * as twitch from '../api/twitch';

// What the status header shows of the services beside OBS (whose dot is the OBS store's).

export interface StatusState {
  twitch: boolean;
  hue: boolean;
  youtube: boolean;
  chatBot: ChatBotStatus;
  /** Twitch (signed in and authenticated), Hue and YouTube in turn; a failed read keeps that dot. */
  refreshConnections(): Promise<void>;
  /** A failed read keeps the indicator as it is. */
  refreshChatBot(): Promise<void>;
}

export const useStatusStore = create<StatusState>()((set) => ({
  twitch: false,
  hue: false,
  youtube: false,
  chatBot: { ready: false, reconnect_count: 0, last_error: null },

  async refreshConnections() {
    try {
      const s = await twitch.getTwitchStatus();
      set({ twitch: twitch.isSignedIn(s) });
    } catch (err) {
      console.error('Failed to get Twitch status:', err);
    }
    try {
      const s = await hue.getHueStatus();
      set({ hue: !!s?.connected });
    } catch (err) {
      console.error('Failed to get Hue status:', err);
    }
    try {
      const s = await chat.getYouTubeChatStatus();
      set({ youtube: !!s?.connected });
    } catch (err) {
      console.error('Failed to get YouTube status:', err);
    }
  },

  async refreshChatBot() {
    try {
      const s = await chat.getChatBotStatus();
      set({ chatBot: { ready: !!s?.ready, reconnect_count: s?.reconnect_count ?? 0, last_error: s?.last_error ?? null } });
    } catch {
      // The indicator keeps its state.
    }
  },
}));
