import { useChatBotStore, useYouTubeChatStore } from '../stores/chatStores';
import { useHueStore } from '../stores/hueStore';
import { useTwitchStore } from '../stores/twitchStore';

// The status header's two polls, beside the events: they feed the same stores the events do.

/** Twitch, Hue and YouTube in turn; a failed read keeps what that store holds. */
export async function refreshConnections(): Promise<void> {
  try {
    await useTwitchStore.getState().read();
  } catch (err) {
    console.error('Failed to get Twitch status:', err);
  }
  try {
    await useHueStore.getState().read();
  } catch (err) {
    console.error('Failed to get Hue status:', err);
  }
  try {
    await useYouTubeChatStore.getState().read();
  } catch (err) {
    console.error('Failed to get YouTube status:', err);
  }
}

/** A failed read keeps the indicator as it is. */
export async function refreshChatBot(): Promise<void> {
  try {
    await useChatBotStore.getState().read();
  } catch {
    // The indicator keeps its state.
  }
}
