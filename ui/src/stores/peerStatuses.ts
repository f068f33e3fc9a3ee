import type { Unlisten } from '../bridge';
import { useChatBotStore, useChatConnectionStore, useYouTubeChatStore } from './chatStores';
import { useEventSubStore } from './eventSubStore';
import { useHueStore } from './hueStore';
import type { PeerStatusStore } from './peerStatus';
import { useSpotifyStore } from './spotifyStore';
import { useTwitchBotStore, useTwitchStore } from './twitchStore';

/** Every peer's status store. */
export const PEER_STATUS_STORES: PeerStatusStore<unknown>[] = [
  useTwitchStore,
  useTwitchBotStore,
  useEventSubStore,
  useChatConnectionStore,
  useChatBotStore,
  useYouTubeChatStore,
  useHueStore,
  useSpotifyStore,
] as unknown as PeerStatusStore<unknown>[];

/** Forgets what every store was told (for tests, which start each case afresh). */
export function resetPeerStatuses(): void {
  for (const store of PEER_STATUS_STORES) store.setState(store.getInitialState(), true);
}

/** Follows every peer's status event, without reading any. */
export async function listenToPeerStatuses(): Promise<Unlisten> {
  const stops = await Promise.all(PEER_STATUS_STORES.map((store) => store.getState().follow()));
  return () => stops.forEach((stop) => stop());
}

/** Reads each status once, unless already known. A failed read is logged; that store waits for its event, or for the next reader. */
export function readPeerStatuses(log: Pick<Console, 'warn'> = console): void {
  for (const store of PEER_STATUS_STORES)
    store
      .getState()
      .current()
      .catch((err) => log.warn('Could not read a status at start:', err));
}

/** Follows every peer's status event, then reads each status once (see readPeerStatuses). */
export async function followPeerStatuses(log: Pick<Console, 'warn'> = console): Promise<Unlisten> {
  const stop = await listenToPeerStatuses();
  readPeerStatuses(log);
  return stop;
}
