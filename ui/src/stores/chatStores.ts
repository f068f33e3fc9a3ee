import * as chat from '../api/chat';
import type { ChatBotStatus, ChatStatus, YouTubeChatStatus } from '../api/chat';
import { definePeerStatus } from './peerStatus';

// The chat connections as the back end has them: Twitch's reading connection, its sending one
// (the chat bot) and the YouTube live chat.

export const useChatConnectionStore = definePeerStatus<ChatStatus>({
  event: chat.CHAT_STATUS_EVENT,
  initial: { connected: false, channel: null },
  read: chat.getChatStatus,
});

export const useChatBotStore = definePeerStatus<ChatBotStatus>({
  event: chat.CHAT_BOT_STATUS_EVENT,
  initial: { ready: false, reconnect_count: 0, last_error: null },
  read: chat.getChatBotStatus,
});

export const useYouTubeChatStore = definePeerStatus<YouTubeChatStatus>({
  event: chat.YOUTUBE_CHAT_STATUS_EVENT,
  initial: { connected: false, connecting: false, video_id: null, error: null },
  read: chat.getYouTubeChatStatus,
});
