// What the game screens do as they open, and before a game starts.
import * as chat from '../../api/chat';
import type { ChatStatus } from '../../api/chat';
import { useChatConnectionStore } from '../../stores/chatStores';
import { CHAT_SETTLE_MS } from './rules';

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, CHAT_SETTLE_MS));

/**
 * Before a game starts: chat's status, connecting it first when it is not connected, with a short
 * wait for the connection to settle. A failed connection is only logged: the game starts anyway.
 */
export async function connectChatFirst(): Promise<ChatStatus> {
  let status = await useChatConnectionStore.getState().current();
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

/**
 * A screen's opening loads, run together; each keeps what it brought, and each failure is logged
 * with `failed`. One call the back end cannot answer (the overlay server's address, say) then
 * costs the screen only that part.
 */
export async function loadEach(failed: string, loads: Promise<unknown>[]): Promise<void> {
  for (const r of await Promise.allSettled(loads)) {
    if (r.status === 'rejected') console.error(failed, r.reason);
  }
}
