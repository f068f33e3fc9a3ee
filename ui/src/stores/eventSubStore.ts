import * as points from '../api/redemptions';
import { definePeerStatus } from './peerStatus';

// Whether the EventSub session of channel-point redemptions stands, as the back end has it.

export const useEventSubStore = definePeerStatus<boolean>({
  event: points.EVENTSUB_STATUS_EVENT,
  initial: false,
  read: points.isEventSubConnected,
  normalise: (raw) => raw === true,
});
