// Twitch: the broadcaster's and the bot account's sessions, the channel, the live stream, the
// category search and clips.
import { invoke } from '../bridge';

/** The broadcaster's session. */
export interface TwitchStatus {
  connected: boolean;
  authenticated: boolean;
  user_id: string | null;
  user_name: string | null;
  channel_id: string | null;
  /** "partner", "affiliate", or null. */
  broadcaster_type: string | null;
  /** True while the saved sign-in is kept but Twitch did not answer its check; the back end retries. */
  unreachable?: boolean;
}

/** The bot account's session. */
export interface TwitchBotStatus {
  connected: boolean;
  user_name: string | null;
  user_id: string | null;
}

/** The channel information object as the platform sent it; an empty object when it sent none. */
export interface ChannelInfo {
  broadcaster_id?: string;
  broadcaster_login?: string;
  broadcaster_name?: string;
  broadcaster_language?: string;
  game_id?: string;
  game_name?: string;
  title?: string;
  delay?: number;
  tags?: string[];
}

/** The live stream; not live, with no start, when there is none. */
export interface DivedeInfo {
  is_live: boolean;
  viewer_count: number;
  title: string;
  game_name: string;
  started_at: string | null;
}

/** One category of the search, as the platform sent it. */
export interface Category {
  id: string;
  name: string;
  box_art_url?: string;
}

export interface TwitchClipResult {
  success: boolean;
  clip_id: string | null;
  edit_url: string | null;
  error: string | null;
}

/** Signed in with a token the platform accepts. */
export const isSignedIn = (status: TwitchStatus | null | undefined) => !!status?.connected && !!status?.authenticated;
/** Not signed in, because Twitch did not answer the check of the saved sign-in (not signed out). */
export const isUnreachable = (status: TwitchStatus | null | undefined) => !isSignedIn(status) && !!status?.unreachable;
export const TWITCH_UNREACHABLE = "Can't reach Twitch — retrying";

export const connectTwitch = () => invoke('connect_twitch');
export const restoreTwitch = () => invoke('restore_twitch');
export const disconnectTwitch = () => invoke('disconnect_twitch');
export const getTwitchStatus = () => invoke('get_twitch_status');
/** The back end's events with the record of get_twitch_status and of get_twitch_bot_status. */
export const TWITCH_STATUS_EVENT = 'twitch-status-changed';
export const TWITCH_BOT_STATUS_EVENT = 'twitch-bot-status-changed';

export const getTwitchBotStatus = () => invoke('get_twitch_bot_status');
export const connectTwitchBot = () => invoke('connect_twitch_bot');
export const restoreTwitchBot = () => invoke('restore_twitch_bot');
export const disconnectTwitchBot = () => invoke('disconnect_twitch_bot');

export const getChannelInfo = () => invoke('get_channel_info');
/** A null leaves that value as it is. */
export const updateChannelInfo = (title: string | null, gameId: string | null, tags: string[] | null) =>
  invoke('update_channel_info', { title, gameId, tags });
/** Seconds. */
export const getDivedeDelay = () => invoke('get_divede_delay');
export const setDivedeDelay = (delaySeconds: number) => invoke('set_divede_delay', { delaySeconds });
export const getDivedeInfo = () => invoke('get_divede_info');
export const searchCategories = (query: string) => invoke('search_categories', { query });
export const createTwitchClip = () => invoke('create_twitch_clip');
