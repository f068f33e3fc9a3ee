// The Hue lighting bridge.
import { invoke } from '../bridge';

export interface HueStatus {
  connected: boolean;
  bridge_ip: string | null;
  lights_count: number;
  rooms_count: number;
}

/** Checks the saved bridge; fails when there is none or it does not answer. */
export const restoreHue = () => invoke('hue_restore');
export const getHueStatus = () => invoke('get_hue_status');
