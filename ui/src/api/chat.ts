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
  error: string | null;
}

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
