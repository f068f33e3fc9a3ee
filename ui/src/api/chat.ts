// Chat: the Twitch chat connection and its sender, and the YouTube live chat.
import { invoke } from '../bridge';

/** The reading Twitch chat connection. */
export interface ChatStatus {
  connected: boolean;
  /** The joined channel's login, lower case; kept after the connection closes. */
  channel: string | null;
}

/** The sending Twitch chat connection. */
export interface ChatBotStatus {
  ready: boolean;
  reconnect_count: number;
  last_error: string | null;
}

/** One chat line of either platform, as the store keeps it and "chat-message" carries it. */
export interface ChatMessage {
  id: string;
  /** "twitch" or "youtube". */
  platform: string;
  username: string;
  message: string;
  color: string;
  /** RFC 3339, UTC. */
  timestamp: string;
  badges: string[];
}

/** "chat_settings.json": how chat is shown in the page and in the OBS overlay. */
export interface ChatSettings {
  show_timestamps: boolean;
  show_badges: boolean;
  font_size: number;
  max_messages: number;
  overlay_theme: string;
  overlay_opacity: number;
  message_max_width: number;
}

/** "chat_notification_settings.json": the floating chat bubbles. */
export interface ChatNotificationSettings {
  enabled: boolean;
  duration_secs: number;
  max_visible: number;
  max_lines: number;
}

/** "youtube_chat_settings.json"; the texts are empty when unset. */
export interface YouTubeSettings {
  api_key: string;
  video_id: string;
  channel_id: string;
  enabled: boolean;
}

export interface YouTubeChatStatus {
  connected: boolean;
  connecting: boolean;
  video_id: string | null;
  /** Why the chat polled gives no lines, though connected (YouTube says it ended, say). */
  error: string | null;
}

/** The newest `limit` lines of the store, oldest first. */
export const getChatMessages = (limit: number) => invoke('get_chat_messages', { limit });
export const getChatSettings = () => invoke('get_chat_settings');
export const saveChatSettings = (settings: ChatSettings) => invoke('save_chat_settings', { settings });
/** The OBS browser-source address of the chat overlay. */
export const getChatOverlayUrl = () => invoke('get_chat_overlay_url');
export const openChatPopout = () => invoke('open_chat_popout');
/** Lines read from now on are announced to the pages, not only stored. */
export const setChatAppHandle = () => invoke('set_chat_app_handle');
export const getChatNotificationSettings = () => invoke('get_chat_notification_settings');
export const toggleChatNotifications = (enabled: boolean) => invoke('toggle_chat_notifications', { enabled });
export const saveChatNotificationSettings = (settings: ChatNotificationSettings) =>
  invoke('save_chat_notification_settings', { settings });
/** The back end's events with the records of get_chat_status, get_chat_bot_status and get_youtube_chat_status. */
export const CHAT_STATUS_EVENT = 'chat-status-changed';
export const CHAT_BOT_STATUS_EVENT = 'chat-bot-status-changed';
export const YOUTUBE_CHAT_STATUS_EVENT = 'youtube-chat-status-changed';

export const connectTwitchChat = () => invoke('connect_twitch_chat');
export const getChatStatus = () => invoke('get_chat_status');
export const getChatBotStatus = () => invoke('get_chat_bot_status');
/** Under the bot account when its sign-in is valid, else under the broadcaster. */
export const reconnectChatSenderWithBot = () => invoke('reconnect_chat_sender_with_bot');
export const getYouTubeSettings = () => invoke('get_youtube_settings');
export const getYouTubeChatStatus = () => invoke('get_youtube_chat_status');
/** Reads the saved settings itself. */
export const connectYouTubeChat = () => invoke('connect_youtube_chat');
export const disconnectYouTubeChat = () => invoke('disconnect_youtube_chat');
/** Lines polled from now on are announced to the pages, not only stored. */
export const setYouTubeAppHandle = () => invoke('set_youtube_app_handle');
export const saveYouTubeSettings = (settings: YouTubeSettings) => invoke('save_youtube_settings_cmd', { settings });
/** The video identifier of the broadcast live now on a channel ("UC…" identifier, "@handle" or name). */
export const detectYouTubeLiveDivede = (apiKey: string, channelId: string) =>
  invoke('detect_youtube_live_divede', { apiKey, channelId });
