import * as chat from '../../api/chat';
import type { ChatStatus } from '../../api/chat';
import { CHAT_SETTLE_MS } from './rules';

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, CHAT_SETTLE_MS));

/**
 * Before a game starts: chat's status, connecting it first when it is not connected, with a short
 * wait for the connection to settle. A failed connection is only logged: the game starts anyway.
 */
export async function connectChatFirst(): Promise<ChatStatus> {
  let status = await chat.getChatStatus();
  if (!status.connected) {
    try {
      status = await chat.connectTwitchChat();
      await settle();
    } catch (e) {
      console.error('Failed to connect chat:', e);
    }
  }
  return status;
}
