// The Hue lighting bridge: finding and pairing it, its lights, rooms and scenes, and the
// smart-home chaos-mode setting of the light-scene rewards.
import { invoke } from '../bridge';

export interface HueStatus {
  connected: boolean;
  bridge_ip: string | null;
  lights_count: number;
  rooms_count: number;
}

/** A bridge the discovery service knows. */
export interface HueBridge {
  id: string;
  ip: string;
  name: string;
}

export interface HueLight {
  id: string;
  name: string;
  on: boolean;
  /** Percent. */
  brightness: number;
  /** The bridge's scale, 0 to 65535. */
  hue: number | null;
  /** The bridge's scale, 0 to 254. */
  saturation: number | null;
  reachable: boolean;
  light_type: string;
}

export interface HueRoom {
  id: string;
  name: string;
  light_ids: string[];
  on: boolean;
  /** Percent. */
  brightness: number;
}

export interface HueScene {
  id: string;
  name: string;
  /** The room the scene belongs to; null for a scene of no room. */
  group: string | null;
}

/** Checks the saved bridge; fails when there is none or it does not answer. */
export const restoreHue = () => invoke('hue_restore');
/** The back end's event with the record of get_hue_status. */
export const HUE_STATUS_EVENT = 'hue-status-changed';

export const getHueStatus = () => invoke('get_hue_status');
export const discoverBridges = () => invoke('hue_discover_bridges');
/** Fails with the bridge's own words until its link button has been pressed. */
export const linkBridge = (bridgeIp: string) => invoke('hue_link_bridge', { bridgeIp });
export const disconnectHue = () => invoke('hue_disconnect');
export const getLights = () => invoke('hue_get_lights');
export const getRooms = () => invoke('hue_get_rooms');
export const getHueScenes = () => invoke('hue_get_scenes');
export const toggleLight = (lightId: string, on: boolean) => invoke('hue_toggle_light', { lightId, on });
/** Percent. */
export const setBrightness = (lightId: string, brightness: number) => invoke('hue_set_brightness', { lightId, brightness });
export const toggleRoom = (roomId: string, on: boolean) => invoke('hue_toggle_room', { roomId, on });
/** Percent. */
export const setRoomBrightness = (roomId: string, brightness: number) =>
  invoke('hue_set_room_brightness', { roomId, brightness });
export const activateScene = (sceneId: string, groupId: string) => invoke('hue_activate_scene', { sceneId, groupId });

/** Whether a new light-scene redemption interrupts the active one. */
export const getSmartHomeChaosMode = () => invoke('get_smart_home_chaos_mode_setting');
export const setSmartHomeChaosMode = (enabled: boolean) => invoke('set_smart_home_chaos_mode_setting', { enabled });
