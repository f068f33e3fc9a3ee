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
  setConnecting(connecting: boolean): void;
  setError(error: string | null): void;
  setScenes(scenes: OBSScene[]): void;
  /** Also marks the scene of that name active in `scenes`. */
  setCurrentScene(name: string | null): void;
  setDivedeingStatus(isDivedeing: boolean): void;
  setRecordingStatus(isRecording: boolean): void;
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
  setConnecting: (connecting) => set({ connecting }),
  setError: (error) => set({ error, connecting: false }),
  setScenes: (scenes) => set({ scenes }),
  setCurrentScene: (name) =>
    set((s) => ({ currentScene: name, scenes: s.scenes.map((scene) => ({ ...scene, is_active: scene.name === name })) })),
  setDivedeingStatus: (isDivedeing) => set({ isDivedeing }),
  setRecordingStatus: (isRecording) => set({ isRecording }),
}));
