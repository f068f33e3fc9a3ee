import { create } from 'zustand';
import * as obs from '../api/obs';
import type {
  AudioLevels,
  DivedeStatus,
  OBSConnectionConfig,
  OBSConnectionEvent,
  OBSOutputSettings,
  OutputStateEvent,
  Scene,
} from '../api/obs';
import type { Unlisten } from '../bridge';
import { reportFailure, useMessageStore } from './messageStore';

// The page's view of OBS: the connection, and what the screens read from it. The start-up restore
// and the Settings screen connect; the screens ask the store to read or act, and show what it
// holds. A call that ends after its screen has gone still lands here, where it does no harm.
// From connect on, whatever screen is shown, the store follows OBS's output events and the
// connection's own (`follow`), with a status read now and then as a check (`readStatus`).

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
  /** OBS is reconnecting the stream to its service: live, but nothing goes out. */
  divedeReconnecting: boolean;
  /** The link to OBS dropped and the back end is making it again. */
  reconnecting: boolean;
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
  /** The stream and recording status alone; a failed read keeps what is shown. */
  readStatus(): Promise<void>;
  /** An output state event of OBS. */
  onOutputState(event: OutputStateEvent): void;
  /** The link to OBS came or went. */
  onConnectionChanged(event: OBSConnectionEvent): void;
  /** Listens to OBS's events until the returned function is called. */
  follow(): Promise<Unlisten>;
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

export const OUTPUT_STATE = {
  starting: 'OBS_WEBSOCKET_OUTPUT_STARTING',
  started: 'OBS_WEBSOCKET_OUTPUT_STARTED',
  stopping: 'OBS_WEBSOCKET_OUTPUT_STOPPING',
  stopped: 'OBS_WEBSOCKET_OUTPUT_STOPPED',
  reconnecting: 'OBS_WEBSOCKET_OUTPUT_RECONNECTING',
  reconnected: 'OBS_WEBSOCKET_OUTPUT_RECONNECTED',
  paused: 'OBS_WEBSOCKET_OUTPUT_PAUSED',
  resumed: 'OBS_WEBSOCKET_OUTPUT_RESUMED',
} as const;

/**
 * Whether an output counts as on in a state OBS reports; null for the passing states (starting,
 * stopping), which change nothing yet. A stream that reconnects is still on: going by OBS's
 * `active` there would offer "Go Live" for a stream that is about to come back.
 */
export function outputIsOn({ state, active }: Pick<OutputStateEvent, 'state' | 'active'>): boolean | null {
  switch (state) {
    case OUTPUT_STATE.starting:
    case OUTPUT_STATE.stopping:
      return null;
    case OUTPUT_STATE.stopped:
      return false;
    case OUTPUT_STATE.started:
    case OUTPUT_STATE.reconnecting:
    case OUTPUT_STATE.reconnected:
    case OUTPUT_STATE.paused:
    case OUTPUT_STATE.resumed:
      return true;
    default:
      return active;
  }
}

const OUTPUT_FLAG = { stream: 'isDivedeing', record: 'isRecording', replay_buffer: 'replayActive' } as const;
const OUTPUT_NAME = { stream: 'the stream', record: 'the recording', replay_buffer: 'the replay buffer' } as const;
const outputKey = (output: OutputStateEvent['output']) => `obs-${output}`;
const CONNECTION_KEY = 'obs-connection';

/** Nothing is live, and no meter moves, while OBS is not there. */
const nothingLive = (): Partial<OBSStoreState> => ({
  levels: null,
  status: null,
  inputs: [],
  isDivedeing: false,
  isRecording: false,
  replayActive: false,
  divedeReconnecting: false,
});

/** The program scene of a fresh list, else the one shown before, else the first. */
function sceneOnAir(list: Scene[], before: string | null): string | null {
  const active = list.find((s) => s.is_active);
  return active ? active.name : (before ?? list[0]?.name ?? null);
}

export const useOBSStore = create<OBSStoreState>()((set, get) => {
  const patchInput = (name: string, change: Partial<OBSInput>) =>
    set((s) => ({ inputs: s.inputs.map((i) => (i.name === name ? { ...i, ...change } : i)) }));
  const messages = () => useMessageStore.getState();

  const applyStatus = (status: DivedeStatus) =>
    set({
      status,
      isDivedeing: status.is_streaming,
      isRecording: status.is_recording,
      divedeReconnecting: !!status.output_reconnecting,
    });

  // The last state each output reported: a stop right after a start means OBS could not start it.
  const lastState: Partial<Record<OutputStateEvent['output'], string>> = {};

  // Sends a toggle and flips its flag; whether OBS acted shows in the next status. The flag as it
  // was, or null when the toggle could not be sent.
  const toggleOutput = async (send: () => Promise<unknown>, flag: 'isDivedeing' | 'isRecording', failure: string) => {
    const wasOn = get()[flag];
    try {
      await send();
    } catch (e) {
      reportFailure(failure, e);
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
    divedeReconnecting: false,
    reconnecting: false,
    loading: false,

    setConnected: (connected) => set({ connected, connecting: false, reconnecting: false }),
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
      set({
        connected: true,
        connecting: false,
        reconnecting: false,
        host: config.host,
        port: config.port,
        password: config.password ?? '',
      });
      messages().clear(CONNECTION_KEY);
    },

    async disconnect() {
      try {
        await obs.disconnectObs();
      } catch (err) {
        reportFailure('Failed to disconnect:', err);
      }
      set({ connected: false, reconnecting: false, sources: [], ...nothingLive() });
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

        applyStatus(await obs.getDivedeStatus());

        set({ outputSettings: await obs.getOutputSettings() });
      } catch (e) {
        console.error('Failed to load OBS data:', e);
      } finally {
        set({ loading: false });
      }
    },

    async readStatus() {
      if (!get().connected) return;
      try {
        applyStatus(await obs.getDivedeStatus());
      } catch (err) {
        console.error('Failed to get stream status:', err);
      }
    },

    onOutputState(event) {
      const { output, state } = event;
      if (!(output in OUTPUT_FLAG)) return;
      const before = lastState[output];
      lastState[output] = state;
      const on = outputIsOn(event);
      if (on !== null) set({ [OUTPUT_FLAG[output]]: on } as Partial<OBSStoreState>);
      if (output === 'stream') set({ divedeReconnecting: state === OUTPUT_STATE.reconnecting });

      const key = outputKey(output);
      if (state === OUTPUT_STATE.stopped && before === OUTPUT_STATE.starting) {
        messages().show(`OBS could not start ${OUTPUT_NAME[output]}. See OBS for why.`, { key });
      } else if (state === OUTPUT_STATE.stopped && before === OUTPUT_STATE.reconnecting) {
        messages().show(`OBS could not reconnect ${OUTPUT_NAME[output]} and stopped it.`, { key });
      } else if (state === OUTPUT_STATE.reconnecting) {
        messages().show(`OBS lost ${OUTPUT_NAME[output]}'s connection and is reconnecting…`, {
          key,
          tone: 'warning',
          sticky: true,
        });
      } else if (state !== OUTPUT_STATE.starting) {
        messages().clear(key);
      }
    },

    onConnectionChanged({ connected, reconnecting, error }) {
      if (connected) {
        set({ connected: true, connecting: false, reconnecting: false });
        messages().clear(CONNECTION_KEY);
        return;
      }
      set({ connected: false, reconnecting: !!reconnecting, ...nothingLive() });
      if (reconnecting) {
        messages().show('Lost the connection to OBS. Reconnecting…', { key: CONNECTION_KEY, tone: 'warning', sticky: true });
      } else {
        messages().show(error ? `Lost the connection to OBS: ${error}` : 'Lost the connection to OBS.', { key: CONNECTION_KEY });
      }
    },

    async follow() {
      const stops = await Promise.all([
        obs.onOutputState(({ payload }) => get().onOutputState(payload)),
        // The scene on air follows OBS, whoever switched it; the periodic re-read stays as a check.
        obs.onSceneChanged(({ payload }) => get().setCurrentScene(payload.sceneName)),
        obs.onConnectionChanged(({ payload }) => get().onConnectionChanged(payload)),
      ]);
      return () => stops.forEach((stop) => stop());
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
        reportFailure('Failed to switch scene:', e);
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
        reportFailure('Failed to toggle replay buffer:', e);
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
