// Mouse follow zoom: tracking an OBS display capture, the tracker's settings and the cursor
// overlay's address.
import { invoke } from '../bridge';

export interface MouseTrackerSettings {
  zoom_level: number;
  smooth_follow: boolean;
  /** Share of the remaining distance covered per cycle, 0.05 to 0.5 on the screen. */
  follow_speed: number;
  show_cursor: boolean;
  cursor_size: number;
  cursor_color: string;
  border_radius: number;
  /** The OBS canvas size, the stand-in for a source that reports none. */
  screen_width: number;
  screen_height: number;
}

export const DEFAULT_MOUSE_TRACKER_SETTINGS: MouseTrackerSettings = {
  zoom_level: 2.0,
  smooth_follow: true,
  follow_speed: 0.15,
  show_cursor: true,
  cursor_size: 24,
  cursor_color: '#8b5cf6',
  border_radius: 0,
  screen_width: 1920,
  screen_height: 1080,
};

/** The scene item's transform as OBS reports it. */
export interface SceneItemTransform {
  sourceWidth?: number;
  sourceHeight?: number;
  [key: string]: unknown;
}

export const getSceneItemId = (sceneName: string, sourceName: string) => invoke('get_scene_item_id', { sceneName, sourceName });
export const getSceneItemTransform = (sceneName: string, sceneItemId: number) =>
  invoke('get_scene_item_transform', { sceneName, sceneItemId });

export const startMouseTracking = (sceneName: string, sceneItemId: number, sourceWidth: number, sourceHeight: number) =>
  invoke('start_mouse_tracking', { sceneName, sceneItemId, sourceWidth, sourceHeight });
export const stopMouseTracking = () => invoke('stop_mouse_tracking');
export const getMouseTrackerSettings = () => invoke('get_mouse_tracker_settings');
export const saveMouseTrackerSettings = (settings: MouseTrackerSettings) => invoke('save_mouse_tracker_settings', { settings });
/** Starts the cursor server the first time. */
export const getMouseTrackerUrl = () => invoke('get_mouse_tracker_url');
