import { create } from 'zustand';
import * as obs from '../api/obs';
import type { AudioLevels, DivedeStatus, OBSConnectionConfig, OBSOutputSettings, Scene } from '../api/obs';

// The page's view of OBS: the connection, and what the screens read from it. The start-up restore
// and the Settings screen connect; the screens ask the store to read or act, and show what it
// holds. A call that ends after its screen has gone still lands here, where it does no harm.

/** One input of the mixer as OBS reported it. */
export interface OBSInput {
  name: string;
  /** Percent, 0 to 100. */
  volume: number;
  /** Whole decibels; -100 for silence. */
  gain: number;
  muted: boolean;
}

export interface OBSStoreState {
  connected: boolean;
  connecting: boolean;
  error: string | null;
  host: string;
  port: number;
  password: string;
  scenes: Scene[];
  /** The scene shown as on air: the program scene of the last read, or the one switched to. */
  currentScene: string | null;
  /** The input names, for the Settings screen's audio sources. */
  sources: string[];
  /** The mixer's inputs, in OBS's order; an input whose volume or mute cannot be read is left out. */
  inputs: OBSInput[];
  /** The latest audio levels; null until the first reading. */
  levels: AudioLevels | null;
  status: DivedeStatus | null;
  outputSettings: OBSOutputSettings | null;
  isDivedeing: boolean;
  isRecording: boolean;
  replayActive: boolean;
  /** A full read (`refresh`) is under way. */
  loading: boolean;

  setConnected(connected: boolean): void;
  setConnecting(connecting: boolean): void;
  setError(error: string | null): void;
  setAddress(host: string, port: number): void;
  setScenes(scenes: Scene[]): void;
  /** Also marks the scene of that name active in `scenes`. */
  setCurrentScene(name: string | null): void;
  setDivedeingStatus(isDivedeing: boolean): void;
  setRecordingStatus(isRecording: boolean): void;

  /** Connects with the given settings and keeps them; rejects with the back end's error. */
  connect(config: OBSConnectionConfig): Promise<void>;
  disconnect(): Promise<void>;
  /** Scenes, inputs with their volume and mute, the stream status and the output settings. */
  refresh(): Promise<void>;
  /** The scene list alone. */
  loadScenes(): Promise<void>;
  loadSources(): Promise<void>;
  refreshLevels(): Promise<void>;
  /** True once OBS took the switch. */
  switchScene(name: string): Promise<boolean>;
  /** True once the toggle was sent. Going live also starts a replay buffer that is off. */
  toggleDivede(): Promise<boolean>;
  toggleRecording(): Promise<boolean>;
  /** Reads whether the replay buffer runs, and with `autoStart` starts it when it does not. */
  syncReplayBuffer(autoStart: boolean): Promise<void>;
  toggleReplayBuffer(): Promise<void>;
  /** The setters reject with the back end's error and change nothing then. */
  setInputVolume(name: string, volume: number): Promise<void>;
  setInputVolumeDb(name: string, volumeDb: number): Promise<void>;
  setInputMute(name: string, muted: boolean): Promise<void>;
}

/** The whole-decibel gain shown for a volume in percent; silence shows as -100. */
export function gainForVolume(volume: number): number {
  if (volume <= 0) return -100;
  return Math.round(20 * Math.log10(volume / 100));
}

/** The program scene of a fresh list, else the one shown before, else the first. */
function sceneOnAir(list: Scene[], before: string | null): string | null {
  const active = list.find((s) => s.is_active);
  return active ? active.name : (before ?? list[0]?.name ?? null);
}

export const useOBSStore = create<OBSStoreState>()((set, get) => {
  const patchInput = (name: string, change: Partial<OBSInput>) =>
    set((s) => ({ inputs: s.inputs.map((i) => (i.name === name ? { ...i, ...change } : i)) }));

  // Sends a toggle and flips its flag; whether OBS acted shows in the next status. The flag as it
  // was, or null when the toggle could not be sent.
  const toggleOutput = async (send: () => Promise<unknown>, flag: 'isDivedeing' | 'isRecording', failure: string) => {
    const wasOn = get()[flag];
    try {
      await send();
    } catch (e) {
      console.error(failure, e);
      return null;
    }
    set({ [flag]: !wasOn });
    return wasOn;
  };

  const startReplayBuffer = async (logPrefix: string) => {
    try {
      await obs.startReplayBuffer();
      set({ replayActive: true });
      console.log(`[ReplayBuffer] ${logPrefix}`);
    } catch (e) {
      return e;
    }
    return null;
  };

  return {
    connected: false,
    connecting: false,
    error: null,
    host: 'localhost',
    port: 4455,
    password: '',
    scenes: [],
    currentScene: null,
    sources: [],
    inputs: [],
    levels: null,
    status: null,
    outputSettings: null,
    isDivedeing: false,
    isRecording: false,
    replayActive: false,
    loading: false,

    setConnected: (connected) => set({ connected, connecting: false }),
    setConnecting: (connecting) => set({ connecting }),
    setError: (error) => set({ error, connecting: false }),
    setAddress: (host, port) => set({ host, port }),
    setScenes: (scenes) => set({ scenes }),
    setCurrentScene: (name) =>
      set((s) => ({ currentScene: name, scenes: s.scenes.map((scene) => ({ ...scene, is_active: scene.name === name })) })),
    setDivedeingStatus: (isDivedeing) => set({ isDivedeing }),
    setRecordingStatus: (isRecording) => set({ isRecording }),

    async connect(config) {
      await obs.connectObs(config);
      set({ connected: true, connecting: false, host: config.host, port: config.port, password: config.password ?? '' });
    },

    async disconnect() {
      try {
        await obs.disconnectObs();
      } catch (err) {
        console.error('Failed to disconnect:', err);
      }
      set({ connected: false, sources: [] });
    },

    async refresh() {
      if (!get().connected) return;
      set({ loading: true });
      try {
        const list = await obs.getScenes();
        set((s) => ({ scenes: list, currentScene: sceneOnAir(list, s.currentScene) }));

        const names = await obs.getInputs();
        const inputs: OBSInput[] = [];
        for (const name of names) {
          try {
            const volume = await obs.getInputVolume(name);
            const muted = await obs.getInputMute(name);
            inputs.push({ name, volume: volume.volume, gain: Math.round(volume.volume_db ?? -100), muted });
          } catch {
            // An input whose volume or mute state cannot be read is left out.
          }
        }
        set({ inputs });

        const status = await obs.getDivedeStatus();
        set({ status, isDivedeing: status.is_streaming, isRecording: status.is_recording });

        set({ outputSettings: await obs.getOutputSettings() });
      } catch (e) {
        console.error('Failed to load OBS data:', e);
      } finally {
        set({ loading: false });
      }
    },

    async loadScenes() {
      try {
        const list = await obs.getScenes();
        const scenes = Array.isArray(list) ? list : [];
        set((s) => ({ scenes, currentScene: sceneOnAir(scenes, s.currentScene) }));
      } catch (err) {
        console.error('Failed to fetch scenes:', err);
      }
    },

    async loadSources() {
      try {
        const inputs = await obs.getInputs();
        set({ sources: Array.isArray(inputs) ? inputs : [] });
      } catch {
        console.error('Could not fetch OBS inputs');
      }
    },

    async refreshLevels() {
      try {
        set({ levels: await obs.getAudioLevels() });
      } catch {
        // The next reading comes a moment later.
      }
    },

    async switchScene(name) {
      try {
        await obs.switchScene(name);
      } catch (e) {
        console.error('Failed to switch scene:', e);
        return false;
      }
      get().setCurrentScene(name);
      return true;
    },

    async toggleDivede() {
      const wasOn = await toggleOutput(obs.toggleDivede, 'isDivedeing', 'Failed to toggle stream:');
      if (wasOn === null) return false;
      if (!wasOn && !get().replayActive) {
        const failed = await startReplayBuffer('Auto-started with stream');
        if (failed !== null) console.log('[ReplayBuffer] Could not auto-start:', failed);
      }
      return true;
    },

    async toggleRecording() {
      return (await toggleOutput(obs.toggleRecording, 'isRecording', 'Failed to toggle recording:')) !== null;
    },

    async syncReplayBuffer(autoStart) {
      let active: boolean;
      try {
        active = (await obs.getReplayBufferStatus()).active;
      } catch (e) {
        if (autoStart) console.log('[ReplayBuffer] Could not auto-start on connect:', e);
        return;
      }
      set({ replayActive: active });
      if (!autoStart || active) return;
      const failed = await startReplayBuffer('Auto-started on OBS connect');
      if (failed !== null) console.log('[ReplayBuffer] Could not auto-start on connect:', failed);
    },

    async toggleReplayBuffer() {
      try {
        set({ replayActive: await obs.toggleReplayBuffer() });
      } catch (e) {
        console.error('Failed to toggle replay buffer:', e);
      }
    },

    async setInputVolume(name, volume) {
      await obs.setInputVolume(name, volume);
      patchInput(name, { volume, gain: gainForVolume(volume) });
    },

    async setInputVolumeDb(name, volumeDb) {
      await obs.setInputVolumeDb(name, volumeDb);
      patchInput(name, { gain: Math.round(volumeDb) });
    },

    async setInputMute(name, muted) {
      await obs.setInputMute(name, muted);
      patchInput(name, { muted });
    },
  };
});
