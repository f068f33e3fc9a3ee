// What the Voice screen decides without the back end: which downloaded model to load by itself,
// the hotkey typed on the keyboard and how it is shown, the voice commands' editor and rows, and
// the subtitle overlay's address.
import type { WhisperSettings, WhisperStatus, WhisperVoiceCommand } from '../../api/speech';

// ---- the speech model ----------------------------------------------------------------------

export const DEFAULT_RECOMMENDED = { id: 'distil-medium.en', label: 'Distil Medium EN (~750 MB)' };
export const CPU_RECOMMENDED = { id: 'base.en', label: 'Base EN (~140 MB)' };
/** What a processor without GPU support loads first, in this order. */
export const CPU_PREFERENCE = ['base.en', 'tiny', 'small.en', 'small'];

export const recommendedModel = (cpuOnly: boolean) => (cpuOnly ? CPU_RECOMMENDED : DEFAULT_RECOMMENDED);

/** The downloaded model to load by itself (`downloaded` in catalogue order), or null when none is. */
export function chooseAutoLoadModel(downloaded: readonly string[], cpuOnly: boolean, settingsModel: string): string | null {
  if (downloaded.length === 0) return null;
  if (cpuOnly) {
    const preferred = CPU_PREFERENCE.find((id) => downloaded.includes(id));
    if (preferred) return preferred;
  }
  if (downloaded.includes(settingsModel)) return settingsModel;
  const recommended = recommendedModel(cpuOnly).id;
  if (downloaded.includes(recommended)) return recommended;
  return downloaded[0];
}

/** The speech settings until the back end's answer: the back end's own defaults. */
export const DEFAULT_WHISPER_SETTINGS: WhisperSettings = {
  model_size: 'small',
  language: 'en',
  translate_to_english: false,
  dictation_hotkey: 'Backquote',
  subtitle_enabled: false,
  auto_load_model: false,
  voice_commands_enabled: false,
  wake_word: 'Hey stream',
  subtitle_model_size: 'distil-medium.en',
  model_dir: null,
};

export const NO_MODEL_STATUS: WhisperStatus = {
  model_loaded: false,
  model_size: null,
  model_downloading: false,
  download_progress: 0,
  is_recording: false,
  is_transcribing: false,
};

export const processorText = (backend: string) => (backend === 'CPU' ? 'CPU (slow — GPU off)' : `${backend} GPU`);

// ---- the dictation hotkey ------------------------------------------------------------------

export interface KeyUp {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = ['Control', 'Alt', 'Shift', 'Meta'];

/**
 * What a key coming up while capturing does: nothing for a modifier alone, ends the capture for
 * Escape, else the hotkey with its modifiers in the order Control, Alt, Shift, Super.
 */
export function hotkeyFromKeyUp(e: KeyUp): { kind: 'ignore' } | { kind: 'cancel' } | { kind: 'hotkey'; text: string } {
  if (MODIFIER_KEYS.includes(e.key)) return { kind: 'ignore' };
  if (e.key === 'Escape') return { kind: 'cancel' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Control');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push('Super');
  parts.push(e.code.replace(/^(Key|Digit)/, ''));
  return { kind: 'hotkey', text: parts.join('+') };
}

/** The hotkey as this platform's keyboard labels it. */
export const displayHotkey = (hotkey: string) =>
  hotkey.replace('Backquote', '`').replace('Control', 'Ctrl').replace('Super', 'Win');

export const NO_SPEECH_TEXT = '(no speech detected — try holding the key while you talk)';

// ---- voice commands ------------------------------------------------------------------------

export const ACTION_TYPES = [
  { value: 'switch_scene', label: 'Switch Scene' },
  { value: 'obs_control', label: 'OBS Control' },
  { value: 'hue_control', label: 'Light Control' },
];

export const OBS_CONTROLS = [
  { value: 'start_divede', label: 'Start Divedeing', row: 'Start streaming' },
  { value: 'stop_divede', label: 'Stop Divedeing', row: 'Stop streaming' },
  { value: 'mute_mic', label: 'Mute Microphone', row: 'Mute microphone' },
  { value: 'unmute_mic', label: 'Unmute Microphone', row: 'Unmute microphone' },
];

/** The scenes offered while OBS has told the screen none. */
export const FALLBACK_SCENES = ['Main', 'BRB', 'Starting Soon', 'Ending'];

/** The value an action type starts with in the editor. */
export function defaultActionValue(actionType: string, scenes: readonly string[]): string {
  if (actionType === 'obs_control') return 'start_divede';
  if (actionType === 'hue_control') return '50';
  return scenes[0] ?? '';
}

/** The "→ " part of a row. */
export function describeAction(c: Pick<WhisperVoiceCommand, 'actionType' | 'actionValue'>): string {
  switch (c.actionType) {
    case 'switch_scene':
      return `Switch to ${c.actionValue} scene`;
    case 'obs_control':
      return OBS_CONTROLS.find((o) => o.value === c.actionValue)?.row ?? c.actionValue;
    case 'hue_control':
      return `Set lights to ${c.actionValue}%`;
    default:
      return c.actionValue;
  }
}

export interface CommandDraft {
  /** The command being changed; null for a new one. */
  id: string | null;
  trigger: string;
  actionType: string;
  actionValue: string;
}

export const draftComplete = (d: CommandDraft) => d.trigger.trim() !== '' && d.actionValue.trim() !== '';

/** The list after confirming the editor: the edited command changed in place, or a new one last. */
export function applyDraft(list: readonly WhisperVoiceCommand[], d: CommandDraft, nowMs: number): WhisperVoiceCommand[] {
  const fields = { trigger: d.trigger, actionType: d.actionType, actionValue: d.actionValue };
  if (d.id !== null) return list.map((c) => (c.id === d.id ? { ...c, ...fields } : c));
  return [...list, { id: String(nowMs), ...fields, enabled: true }];
}

// ---- live subtitles ------------------------------------------------------------------------

/** The overlay server's subtitles page in a look, on the server's own path. */
export const subtitleOverlayPath = (style: string) => `/subtitles?style=${encodeURIComponent(style)}`;
