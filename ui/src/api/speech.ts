// Speech recognition (dictation) and the push-to-talk shortcut.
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

export const getWhisperSettings = () => invoke('get_whisper_settings');
export const getWhisperStatus = () => invoke('get_whisper_status');
export const loadWhisperModel = (modelSize: string) => invoke('load_whisper_model', { modelSize });
export const registerDictationHotkey = (hotkey: string) => invoke('register_dictation_hotkey', { hotkey });
export const getWhisperVoiceCommands = () => invoke('get_whisper_voice_commands');
export const saveWhisperVoiceCommands = (commands: WhisperVoiceCommand[]) =>
  invoke('save_whisper_voice_commands', { commands });

/** A key chord such as "Control+Shift+Space", or a mouse button "Mouse3" to "Mouse5". */
export const registerPttShortcut = (hotkey: string) => invoke('register_ptt_shortcut', { hotkey });
export const unregisterPttShortcut = () => invoke('unregister_ptt_shortcut');
