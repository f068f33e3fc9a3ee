import * as twitch from '../api/twitch';
import type { TwitchBotStatus, TwitchStatus } from '../api/twitch';
import { definePeerStatus } from './peerStatus';

// The broadcaster's session and the bot account's sign-in, as the back end has them.

export const SIGNED_OUT: TwitchStatus = {
  connected: false,
  authenticated: false,
  user_id: null,
  user_name: null,
  channel_id: null,
  broadcaster_type: null,
};

export const useTwitchStore = definePeerStatus<TwitchStatus>({
  event: twitch.TWITCH_STATUS_EVENT,
  initial: SIGNED_OUT,
  read: twitch.getTwitchStatus,
});

/** Signed in with a token the platform accepts, by the store. */
export const selectSignedIn = (s: { status: TwitchStatus }) => twitch.isSignedIn(s.status);

export const BOT_SIGNED_OUT: TwitchBotStatus = { connected: false, user_name: null, user_id: null };

export const useTwitchBotStore = definePeerStatus<TwitchBotStatus>({
  event: twitch.TWITCH_BOT_STATUS_EVENT,
  initial: BOT_SIGNED_OUT,
  read: twitch.getTwitchBotStatus,
});
