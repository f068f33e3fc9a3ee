// The page's application settings: the back end's file ("app_settings.json", through
// get_app_settings / save_app_settings) plus two keys of the page's own, with a copy in local
// storage that carries the page when the back end cannot answer.
import { create } from 'zustand';
import * as settingsApi from '../api/settings';
import type { AppSettings } from '../api/settings';
import * as speech from '../api/speech';
import { errorText, reportFailure, useMessageStore } from './messageStore';

export type { AppSettings };

/** What the page keeps: the back end's record and the page's own two keys. */
export interface PageSettings extends AppSettings {
  pttBeepVolume: number;
  autoStartReplayBuffer: boolean;
}

export const SETTINGS_STORAGE_KEY = 'corvuline-settings';

export const defaultSettings: Readonly<PageSettings> = Object.freeze({
  darkMode: true,
  reduceAnimations: true,
  soundEffects: true,
  voiceFeedback: true,
  launchAtLogin: false,
  globalPttEnabled: false,
  globalPttHotkey: 'Control+Shift+Space',
  globalPttDuckVolume: 20,
  globalPttMicSource: '',
  globalPttAudioSource: '',
  divedeResolution: '1920x1080',
  customResolutionWidth: 1920,
  customResolutionHeight: 1080,
  pttBeepVolume: 30,
  autoStartReplayBuffer: true,
});

const settingKeys = Object.keys(defaultSettings) as Array<keyof PageSettings>;
/** The keys of the back end's file; the page's own two live in local storage only. */
const fileKeys = settingKeys.filter((key) => key !== 'pttBeepVolume' && key !== 'autoStartReplayBuffer');

export interface SettingsState {
  settings: PageSettings;
  loaded: boolean;
  loadSettings(): Promise<void>;
  saveSettings(): Promise<void>;
  setSetting<K extends keyof PageSettings>(key: K, value: PageSettings[K]): void;
}

/** The known keys of `source`, when it is an object; anything else gives nothing. */
function knownKeys(source: unknown): Partial<PageSettings> {
  if (typeof source !== 'object' || source === null || Array.isArray(source)) return {};
  const out: Record<string, unknown> = {};
  for (const key of settingKeys) if (key in source) out[key] = (source as Record<string, unknown>)[key];
  return out as Partial<PageSettings>;
}

export function createSettingsStore() {
  // What the file holds as far as the page knows: the back end's last reading or last accepted
  // save; unknown while the back end has not answered.
  let inFile: Partial<PageSettings> | null = null;
  const remember = (settings: PageSettings) => {
    inFile = Object.fromEntries(fileKeys.map((key) => [key, settings[key]])) as Partial<PageSettings>;
  };

  return create<SettingsState>()((set, get) => ({
    settings: { ...defaultSettings },
    loaded: false,

    async loadSettings() {
      try {
        const stored = localStorage.getItem(SETTINGS_STORAGE_KEY);
        if (stored !== null) set((s) => ({ settings: { ...s.settings, ...knownKeys(JSON.parse(stored)) } }));
      } catch (err) {
        // A damaged local copy must not keep the back end's values out: settings saved on top of
        // bare defaults would overwrite the streamer's file.
        console.error('Failed to load settings:', err);
      }
      try {
        let backend: unknown;
        try {
          backend = await settingsApi.getAppSettings();
        } catch {
          console.log('Using localStorage settings (backend not available)');
          return;
        }
        // The back end wins over local storage for its keys.
        set((s) => ({ settings: { ...s.settings, ...knownKeys(backend) } }));
        remember(get().settings);
        localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(get().settings));
      } catch (err) {
        console.error('Failed to load settings:', err);
      } finally {
        set({ loaded: true });
      }
    },

    async saveSettings() {
      const current = get().settings;
      const settings = Object.fromEntries(settingKeys.map((key) => [key, current[key]])) as unknown as PageSettings;
      localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
      try {
        await settingsApi.saveAppSettings(settings);
        remember(settings);
      } catch (err) {
        // A refused save goes back to what the file holds, so that the screen shows the file: the
        // keys this save changed and nothing has changed since.
        console.error('Failed to save settings to backend:', err);
        useMessageStore.getState().show(`Settings not saved: ${errorText(err)}`, { key: 'settings-save' });
        const held = inFile;
        if (!held) return;
        const now = get().settings;
        const back: Partial<PageSettings> = {};
        for (const key of fileKeys) {
          if (now[key] === settings[key] && settings[key] !== held[key]) Object.assign(back, { [key]: held[key] });
        }
        set({ settings: { ...now, ...back } });
        localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(get().settings));
      }
    },

    setSetting(key, value) {
      set((s) => ({ settings: { ...s.settings, [key]: value } }));
      get()
        .saveSettings()
        .catch((err) => console.error('Failed to save settings:', err));
      if (key === 'launchAtLogin') {
        settingsApi.setLaunchAtLogin(value as boolean).catch((err) => reportFailure('Failed to set launch at login:', err));
      }
      if (key === 'globalPttEnabled' || key === 'globalPttHotkey') {
        const { globalPttEnabled, globalPttHotkey } = get().settings;
        const call = globalPttEnabled ? speech.registerPttShortcut(globalPttHotkey) : speech.unregisterPttShortcut();
        call.catch((err) => reportFailure('Failed to update push-to-talk shortcut:', err));
      }
    },
  }));
}

/** The one settings store of the page. */
export const useSettingsStore = createSettingsStore();
