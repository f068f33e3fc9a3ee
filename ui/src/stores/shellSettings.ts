import { create } from 'zustand';
import { invoke } from '../bridge';

// The few members of the page's settings store that the page shell reads: the start-up restore
// loads it, the root follows darkMode and the sidebar follows reduceAnimations. The full store
// (every key, saving, setSetting) replaces this one.
export interface ShellSettings {
  darkMode: boolean;
  reduceAnimations: boolean;
}

export interface SettingsStoreState extends ShellSettings {
  loaded: boolean;
  loadSettings(): Promise<void>;
}

const STORAGE_KEY = 'corvuline-settings';

function pickShellKeys(source: Record<string, unknown>): Partial<ShellSettings> {
  const out: Partial<ShellSettings> = {};
  if (typeof source.darkMode === 'boolean') out.darkMode = source.darkMode;
  if (typeof source.reduceAnimations === 'boolean') out.reduceAnimations = source.reduceAnimations;
  return out;
}

export const useSettingsStore = create<SettingsStoreState>()((set) => ({
  darkMode: true,
  reduceAnimations: true,
  loaded: false,
  async loadSettings() {
    try {
      const stored = localStorage.getItem(STORAGE_KEY);
      let local: Record<string, unknown> = {};
      if (stored) {
        local = JSON.parse(stored) as Record<string, unknown>;
        set(pickShellKeys(local));
      }
      try {
        const backend = await invoke<Record<string, unknown>>('get_app_settings');
        set(pickShellKeys(backend));
        localStorage.setItem(STORAGE_KEY, JSON.stringify({ ...local, ...backend }));
      } catch {
        console.log('Using localStorage settings (backend not available)');
      }
    } catch (err) {
      console.error('Failed to load settings:', err);
    }
    set({ loaded: true });
  },
}));
