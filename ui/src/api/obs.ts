// OBS through obs-websocket: the connection, scenes, inputs and their audio, the outputs and the
// replay buffer.
import { invoke, listen, type EventCallback, type Unlisten } from '../bridge';

/** The `config` argument of connect_obs. */
export interface OBSConnectionConfig {
  host: string;
  port: number;
  password: string | null;
}

/** The last connection, "obs_config.json"; localhost:4455 without a password when none was saved. */
export type SavedObsConfig = OBSConnectionConfig;

export interface Scene {
  /** The scene's position in OBS's list, from 0, as text. */
  id: string;
  name: string;
  /** The program scene. */
  is_active: boolean;
}

export interface OBSInputVolume {
  /** Percent, 0 to 100. */
  volume: number;
  /** Null for silence. */
  volume_db: number | null;
}

/** The latest linear level of every input OBS reported, by input name. */
export type AudioLevels = Record<string, number>;

export interface DivedeStatus {
  is_streaming: boolean;
  is_recording: boolean;
  divede_timecode: string | null;
  record_timecode: string | null;
  divede_bytes: number;
  divede_kbits_per_sec: number;
  divede_total_frames: number;
  divede_dropped_frames: number;
  output_active: boolean;
  output_reconnecting: boolean;
}

export interface OBSOutputSettings {
  video_width: number;
  video_height: number;
  fps_numerator: number;
  fps_denominator: number;
  base_width: number;
  base_height: number;
}

export interface ReplayBufferStatus {
  active: boolean;
}

export interface OBSReplaySaveResult {
  success: boolean;
  /** Null when no new file appeared in time. */
  saved_path: string | null;
}

/** The link and the outputs, as last known. */
export interface OBSStatus {
  connected: boolean;
  host: string;
  port: number;
  streaming: boolean;
  recording: boolean;
}

/** One filter of a source, in OBS's order. */
export interface SourceFilter {
  filter_name: string;
  filter_kind: string;
  filter_index: number;
  filter_enabled: boolean;
}

export interface OBSActivityEntry {
  /** Local time of day, "HH:MM:SS.mmm". */
  timestamp: string;
  elapsed_ms: number;
  request_type: string;
  duration_ms: number | null;
}

export interface OBSDiagnostics {
  recent_activity: OBSActivityEntry[];
  total_requests: number;
  slow_requests: number;
  avg_request_ms: number;
}

export const getSavedObsConfig = () => invoke('get_saved_obs_config');
export const connectObs = (config: OBSConnectionConfig) => invoke('connect_obs', { config });
export const disconnectObs = () => invoke('disconnect_obs');
export const getObsDiagnostics = () => invoke('get_obs_diagnostics');
export const getObsStatus = () => invoke('get_obs_status');

export const getScenes = () => invoke('get_scenes');
export const switchScene = (sceneName: string) => invoke('switch_scene', { sceneName });
/** The source names of a scene's items. */
export const getSceneItems = (sceneName: string) => invoke('get_scene_items', { sceneName });
export const restartDisplayCapture = () => invoke('restart_display_capture');

/** The input names. */
export const getInputs = () => invoke('get_inputs');
export const getInputMute = (inputName: string) => invoke('get_input_mute', { inputName });
export const setInputMute = (inputName: string, muted: boolean) => invoke('set_input_mute', { inputName, muted });
export const getInputVolume = (inputName: string) => invoke('get_input_volume', { inputName });
export const setInputVolume = (inputName: string, volume: number) => invoke('set_input_volume', { inputName, volume });
export const setInputVolumeDb = (inputName: string, volumeDb: number) => invoke('set_input_volume_db', { inputName, volumeDb });
export const getAudioLevels = () => invoke('get_audio_levels');
export const getSourceFilters = (sourceName: string) => invoke('get_source_filters', { sourceName });

/** True once the request is sent; whether OBS acted shows in the next status. */
export const toggleDivede = () => invoke('toggle_divede');
export const toggleRecording = () => invoke('toggle_recording');
export const getDivedeStatus = () => invoke('get_divede_status');
export const getOutputSettings = () => invoke('get_output_settings');

export const startReplayBuffer = () => invoke('start_replay_buffer');
/** Whether the buffer runs after the toggle. */
export const toggleReplayBuffer = () => invoke('toggle_replay_buffer');
export const getReplayBufferStatus = () => invoke('get_replay_buffer_status');
export const saveReplayBuffer = () => invoke('save_replay_buffer');

/** An output's state as OBS reports it, on "obs-output-state-changed". */
export interface OutputStateEvent {
  output: 'stream' | 'record' | 'replay_buffer';
  active: boolean;
  /** OBS's outputState text, "OBS_WEBSOCKET_OUTPUT_STARTED" and its kin. */
  state: string;
}

/** The link to OBS came or went, on "obs-connection-changed". */
export interface OBSConnectionEvent {
  connected: boolean;
  /** Lost, and the back end is trying to connect again. */
  reconnecting: boolean;
  /** Why the link ended for good, when the streamer has to act (a refused password). */
  error?: string;
}

/** OBS put a scene on air, whoever switched it, on "obs-scene-changed". */
export interface SceneChangedEvent {
  sceneName: string;
}

export const OUTPUT_STATE_EVENT = 'obs-output-state-changed';
export const SCENE_EVENT = 'obs-scene-changed';
export const CONNECTION_EVENT = 'obs-connection-changed';

export const onOutputState = (cb: EventCallback<OutputStateEvent>): Promise<Unlisten> => listen(OUTPUT_STATE_EVENT, cb);
export const onSceneChanged = (cb: EventCallback<SceneChangedEvent>): Promise<Unlisten> => listen(SCENE_EVENT, cb);
export const onConnectionChanged = (cb: EventCallback<OBSConnectionEvent>): Promise<Unlisten> => listen(CONNECTION_EVENT, cb);
