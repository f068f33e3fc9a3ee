import { create } from 'zustand';
import { getPlatform, type Platform } from '../api/app';

// The system the program was built for, asked of the back end once: the page names keys and
// start-up in that system's words. Null until it has answered (the words of the macOS build).

export interface PlatformState {
  platform: Platform | null;
  load(): Promise<void>;
}

export const usePlatformStore = create<PlatformState>()((set) => ({
  platform: null,
  async load() {
    try {
      set({ platform: await getPlatform() });
    } catch (err) {
      console.warn('Could not learn the platform:', err);
    }
  },
}));
