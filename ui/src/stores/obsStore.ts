import { create } from 'zustand';

// The page's view of the OBS connection. The start-up restore marks it connected; the OBS
// screen fills in the rest and adds its own actions.
export interface OBSScene {
  id?: string;
  name: string;
  is_active?: boolean;
}

export interface OBSStoreState {
  connected: boolean;
  connecting: boolean;
  error: string | null;
  host: string;
  port: number;
  password: string;
  scenes: OBSScene[];
  currentScene: string | null;
  sources: unknown[];
  isDivedeing: boolean;
  isRecording: boolean;
  setConnected(connected: boolean): void;
}

export const useOBSStore = create<OBSStoreState>()((set) => ({
  connected: false,
  connecting: false,
  error: null,
  host: 'localhost',
  port: 4455,
  password: '',
  scenes: [],
  currentScene: null,
  sources: [],
  isDivedeing: false,
  isRecording: false,
  setConnected: (connected) => set({ connected, connecting: false }),
}));
