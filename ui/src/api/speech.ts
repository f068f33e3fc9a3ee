// Speech recognition: the settings, the model catalogue, folder and downloads, dictation, voice
// commands and live subtitles; and the push-to-talk shortcut.
import { invoke } from '../bridge';

/** "whisper_settings.json". */
export interface WhisperSettings {
  model_size: string;
  language: string;
  translate_to_english: boolean;
  dictation_hotkey: string;
  subtitle_enabled: boolean;
  auto_load_model: boolean;
  voice_commands_enabled: boolean;
  wake_word: string;
  subtitle_model_size: string;
  model_dir: string | null;
}

export interface WhisperStatus {
  model_loaded: boolean;
  model_size: string | null;
  model_downloading: boolean;
  download_progress: number;
  is_recording: boolean;
  is_transcribing: boolean;
}

/** One of the streamer's voice commands ("voice_commands.json"): said after the wake word, it runs
 * its action instead of being typed out. */
export interface WhisperVoiceCommand {
  /** The creation time in milliseconds, as decimal text. */
  id: string;
  trigger: string;
  /** "switch_scene", "obs_control", "hue_control" or "custom". */
  actionType: string;
  actionValue: string;
  enabled: boolean;
}

/** One catalogue model, in catalogue order. */
export interface ModelInfo {
  id: string;
  name: string;
  size_label: string;
  cache_dir: string;
  downloaded: boolean;
  recommended_for: string | null;
}

/** How far a download has come, read from the sizes of its files on disk. */
export interface DownloadProgress {
  model_id: string;
  progress_bytes: number;
  total_bytes: number;
  percent: number;
  source_url: string;
}

export interface ModelDirInfo {
  path: string;
  is_custom: boolean;
  /** 0 when the volume cannot be read, as is `total_bytes`. */
  free_bytes: number;
  total_bytes: number;
  downloaded_count: number;
}

export interface ModelDirChange {
  previous_dir: string;
  /** 0 when the chosen folder is the previous one. */
  models_in_previous: number;
}

/** The payload of "model-move-progress". */
export interface ModelMoveProgress {
  current: number;
  total: number;
  model: string;
}

export const getWhisperSettings = () => invoke('get_whisper_settings');
export const saveWhisperSettings = (settings: WhisperSettings) => invoke('save_whisper_settings', { settings });
export const getComputeBackend = () => invoke('get_compute_backend');
export const getDownloadedModels = () => invoke('get_downloaded_models');
export const getModelCacheBasePath = () => invoke('get_model_cache_base_path');
export const getWhisperModelDir = () => invoke('get_whisper_model_dir');
export const setWhisperModelDir = (path: string) => invoke('set_whisper_model_dir', { path });
export const deleteModel = (modelSize: string) => invoke('delete_model', { modelSize });
export const revealModelCache = () => invoke('reveal_model_cache_in_explorer');
export const moveWhisperModels = (from: string, to: string) => invoke('move_whisper_models', { from, to });
export const getDownloadProgress = (modelId: string) => invoke('get_download_progress', { modelId });
/** Starts the download and answers at once; its end comes as "model-download-complete" or "-error". */
export const downloadModel = (modelSize: string) => invoke('download_model', { modelSize });
/** The model being downloaded, or null. */
export const getDownloadStatus = () => invoke('get_download_status');
export const getDefaultMicName = () => invoke('get_default_mic_name');
export const getWhisperStatus = () => invoke('get_whisper_status');
export const loadWhisperModel = (modelSize: string) => invoke('load_whisper_model', { modelSize });
export const registerDictationHotkey = (hotkey: string) => invoke('register_dictation_hotkey', { hotkey });
export const unregisterDictationHotkey = (hotkey: string) => invoke('unregister_dictation_hotkey', { hotkey });
export const startDictationRecording = () => invoke('start_dictation_recording');
/** The recording's text; the test recording pastes nothing. */
export const stopDictationRecording = () => invoke('stop_dictation_recording');
export const startSubtitleMode = () => invoke('start_subtitle_mode');
export const stopSubtitleMode = () => invoke('stop_subtitle_mode');
export const setSubtitleModel = (modelSize: string) => invoke('set_subtitle_model', { modelSize });
export const setSubtitleStyle = (style: string) => invoke('set_subtitle_style', { style });
export const setSubtitleBackground = (enabled: boolean, opacity: number, color: string) =>
  invoke('set_subtitle_background', { enabled, opacity, color });
export const getWhisperVoiceCommands = () => invoke('get_whisper_voice_commands');
export const saveWhisperVoiceCommands = (commands: WhisperVoiceCommand[]) => invoke('save_whisper_voice_commands', { commands });

/** A key chord such as "Control+Shift+Space", or a mouse button "Mouse3" to "Mouse5". */
export const registerPttShortcut = (hotkey: string) => invoke('register_ptt_shortcut', { hotkey });
export const unregisterPttShortcut = () => invoke('unregister_ptt_shortcut');
