import * as hue from '../api/hue';
import type { HueStatus } from '../api/hue';
import { definePeerStatus } from './peerStatus';

// The light bridge's pairing as the back end has it.

export const useHueStore = definePeerStatus<HueStatus>({
  event: hue.HUE_STATUS_EVENT,
  initial: { connected: false, bridge_ip: null, lights_count: 0, rooms_count: 0 },
  read: hue.getHueStatus,
});
