// The application settings file, start at login, the system browser and the focus-mode hotkey.
import { invoke } from '../bridge';

/** "app_settings.json", key for key; every key the file lacks reads as its default. */
export interface AppSettings {
  darkMode: boolean;
  reduceAnimations: boolean;
  soundEffects: boolean;
  voiceFeedback: boolean;
  launchAtLogin: boolean;
  globalPttEnabled: boolean;
  globalPttHotkey: string;
  /** Percent. */
  globalPttDuckVolume: number;
  /** An OBS input name, empty for none. */
  globalPttMicSource: string;
  /** An OBS input name, empty for none. */
  globalPttAudioSource: string;
  divedeResolution: string;
  customResolutionWidth: number;
  customResolutionHeight: number;
}

export const getAppSettings = () => invoke('get_app_settings');
/** Keys the file does not know are skipped by the back end. */
export const saveAppSettings = (settings: AppSettings) => invoke('save_app_settings', { settings });
export const setLaunchAtLogin = (enabled: boolean) => invoke('set_launch_at_login', { enabled });
/** Absolute http and https addresses only. */
export const openUrl = (url: string) => invoke('open_url', { url });
export const getFocusModeHotkey = () => invoke('get_focus_mode_hotkey');
export const setFocusModeHotkey = (hotkey: string) => invoke('set_focus_mode_hotkey', { hotkey });
