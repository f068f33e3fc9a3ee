import * as chat from '../../api/chat';
import type { ChatMessage, ChatSettings, YouTubeSettings } from '../../api/chat';
import { useChatConnectionStore, useYouTubeChatStore } from '../../stores/chatStores';
import { reportFailure } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { useTwitchStore } from '../../stores/twitchStore';
import {
  BUBBLES_VISIBLE,
  DEFAULT_BUBBLE_LINES,
  DEFAULT_BUBBLE_SECONDS,
  DEFAULT_CHAT_SETTINGS,
  OPENING_LIMIT,
  appendTrimmed,
  orDefault,
} from './rules';

// What the Chat screen holds while it is shown: the lines, its copy of the chat settings and the
// bubble settings, read afresh at each opening; after the first read, lines arrive only through
// "chat-message". The connections are the peer stores', which the back end's events keep.

export interface Bubbles {
  enabled: boolean;
  duration: number;
  lines: number;
}

export interface ChatScreenState {
  messages: ChatMessage[];
  settings: ChatSettings;
  /** A line has been seen since opening: what the status pills say. */
  received: boolean;
  overlayUrl: string;
  dialogOpen: boolean;
  bubbles: Bubbles;
  youtubeSettings: YouTubeSettings;
  /** The opening sequence has ended, however it went. */
  opened: boolean;

  /** The opening sequence: handles, address, stored lines, then the connections and the bubbles. */
  open(): Promise<void>;
  /** Lines that came together, oldest first, added in one change. */
  addLines(lines: readonly ChatMessage[], max: number): void;
  clear(): void;
  popOut(): Promise<void>;
  setDialog(open: boolean): void;
  toggleBubbles(): Promise<void>;
  setBubbleDuration(seconds: number): Promise<void>;
  setBubbleLines(lines: number): Promise<void>;
  /** Changes the copy only: the change goes out with the next save. */
  setLocal(change: Partial<Pick<ChatSettings, 'show_timestamps' | 'max_messages'>>): void;
  /** Changes the copy and saves all of it. */
  saveSetting(change: Partial<Pick<ChatSettings, 'font_size' | 'message_max_width'>>): Promise<void>;
}

async function connectTwitchIfSignedIn() {
  try {
    const twitch = await useTwitchStore.getState().current();
    if (!twitch?.authenticated) return;
    const status = await useChatConnectionStore.getState().current();
    if (status?.connected) return;
    console.log('💬 Twitch authenticated but chat not connected, connecting...');
    await chat.connectTwitchChat();
    console.log('✅ Twitch chat connected from Chat page');
  } catch (err) {
    console.warn('⚠️ Could not check/connect Twitch chat:', err);
  }
}

export const chatScreenStore = defineScreenStore<ChatScreenState>((set, get) => {
  const patchBubbles = (change: Partial<Bubbles>) => set((s) => ({ bubbles: { ...s.bubbles, ...change } }));

  const saveBubbles = async (change: Partial<Bubbles>, what: string) => {
    patchBubbles(change);
    const { enabled, duration, lines } = get().bubbles;
    try {
      await chat.saveChatNotificationSettings({
        enabled,
        duration_secs: duration,
        max_visible: BUBBLES_VISIBLE,
        max_lines: lines,
      });
    } catch (err) {
      console.error(`Failed to save notification ${what}:`, err);
    }
  };

  return {
    messages: [],
    settings: DEFAULT_CHAT_SETTINGS,
    received: false,
    overlayUrl: '',
    dialogOpen: false,
    bubbles: { enabled: false, duration: DEFAULT_BUBBLE_SECONDS, lines: DEFAULT_BUBBLE_LINES },
    youtubeSettings: { api_key: '', video_id: '', channel_id: '', enabled: false },
    opened: false,

    async open() {
      // Saving starts from what is saved, or the first font or width change would overwrite the
      // streamer's other settings with the defaults.
      try {
        set({ settings: await chat.getChatSettings() });
      } catch (err) {
        console.warn('⚠️ Could not load chat settings:', err);
      }
      try {
        await chat.setChatAppHandle();
        await chat.setYouTubeAppHandle();
        console.log('Chat app handles set');
        set({ overlayUrl: await chat.getChatOverlayUrl() });
        const stored = await chat.getChatMessages(OPENING_LIMIT);
        if (stored.length > 0) set({ messages: stored, received: true });

        await connectTwitchIfSignedIn();

        const youtubeSettings = await chat.getYouTubeSettings();
        set({ youtubeSettings });
        const status = await useYouTubeChatStore.getState().current();
        if (youtubeSettings.api_key && youtubeSettings.video_id && !status.connected && !status.connecting) {
          console.log('🔴 [YouTube] Auto-connecting...');
          try {
            await chat.connectYouTubeChat();
            console.log('🔴 [YouTube] Auto-connected successfully');
          } catch (err) {
            console.error('🔴 [YouTube] Auto-connect failed:', err);
          }
        }

        try {
          const n = await chat.getChatNotificationSettings();
          set({
            bubbles: {
              enabled: !!n.enabled,
              duration: orDefault(n.duration_secs, DEFAULT_BUBBLE_SECONDS),
              lines: orDefault(n.max_lines, DEFAULT_BUBBLE_LINES),
            },
          });
        } catch (err) {
          console.warn('⚠️ Could not load notification settings:', err);
        }
      } catch (err) {
        console.error('Failed to initialize chat:', err);
      } finally {
        set({ opened: true });
      }
    },

    addLines: (lines, max) => set((s) => ({ messages: appendTrimmed(s.messages, lines, max), received: true })),
    // The store keeps its lines: the next opening shows them again.
    clear: () => set({ messages: [] }),

    async popOut() {
      try {
        await chat.openChatPopout();
      } catch (err) {
        console.error('Failed to open popout:', err);
        window.open(get().overlayUrl, '_blank', 'width=400,height=600');
      }
    },

    setDialog: (dialogOpen) => set({ dialogOpen }),

    async toggleBubbles() {
      const enabled = !get().bubbles.enabled;
      patchBubbles({ enabled });
      try {
        await chat.toggleChatNotifications(enabled);
      } catch (err) {
        patchBubbles({ enabled: !enabled });
        console.error('Failed to toggle notifications:', err);
      }
    },

    setBubbleDuration: (duration) => saveBubbles({ duration }, 'duration'),
    setBubbleLines: (lines) => saveBubbles({ lines }, 'max lines'),

    setLocal: (change) => set((s) => ({ settings: { ...s.settings, ...change } })),

    async saveSetting(change) {
      set((s) => ({ settings: { ...s.settings, ...change } }));
      try {
        await chat.saveChatSettings(get().settings);
      } catch (err) {
        reportFailure('Failed to save chat settings:', err, 'chat-settings');
      }
    },
  };
});
