// Pure rules of the Automations screen: the step catalogue, the one-line summaries, the shortcut
// capture, the drag reordering, the entries of the number fields and the automation the editor
// saves.
import {
  Circle,
  Clock,
  Eye,
  Lightbulb,
  MessageSquare,
  Monitor,
  Palette,
  Radio,
  Save,
  SlidersHorizontal,
  Sun,
  VolumeX,
  type LucideIcon,
} from 'lucide-react';
import type { Automation, AutomationStep, StepActionType, StepConfig } from '../../api/automations';

export type ActionCategory = 'OBS' | 'Lights' | 'App' | 'Timing';

export interface ActionInfo {
  type: StepActionType;
  label: string;
  color: string;
  category: ActionCategory;
  icon: LucideIcon;
}

export const ACTIONS: readonly ActionInfo[] = [
  { type: 'switch_scene', label: 'Switch Scene', color: '#8b5cf6', category: 'OBS', icon: Monitor },
  { type: 'toggle_source', label: 'Toggle Source', color: '#0EA5E9', category: 'OBS', icon: Eye },
  { type: 'toggle_filter', label: 'Toggle Filter', color: '#10B981', category: 'OBS', icon: SlidersHorizontal },
  { type: 'toggle_recording', label: 'Toggle Recording', color: '#ef4444', category: 'OBS', icon: Circle },
  { type: 'toggle_divede', label: 'Toggle Divede', color: '#f97316', category: 'OBS', icon: Radio },
  { type: 'toggle_mute', label: 'Toggle Mute', color: '#06b6d4', category: 'OBS', icon: VolumeX },
  { type: 'save_replay_buffer', label: 'Save Replay', color: '#a855f7', category: 'OBS', icon: Save },
  { type: 'toggle_light', label: 'Toggle Light', color: '#eab308', category: 'Lights', icon: Lightbulb },
  { type: 'set_light_color', label: 'Set Light Color', color: '#ec4899', category: 'Lights', icon: Palette },
  { type: 'set_light_brightness', label: 'Set Brightness', color: '#f59e0b', category: 'Lights', icon: Sun },
  { type: 'send_chat', label: 'Send Chat', color: '#ec4899', category: 'App', icon: MessageSquare },
  { type: 'wait', label: 'Wait', color: '#6b7280', category: 'Timing', icon: Clock },
];

export const ACTION_CATEGORIES: readonly { name: ActionCategory; color: string }[] = [
  { name: 'OBS', color: '#8b5cf6' },
  { name: 'Lights', color: '#eab308' },
  { name: 'App', color: '#ec4899' },
  { name: 'Timing', color: '#6b7280' },
];

/** An action type the file holds but the screen does not know reads as the first entry. */
export const actionInfo = (type: string): ActionInfo => ACTIONS.find((a) => a.type === type) ?? ACTIONS[0];

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;
export const automationCount = (n: number) => plural(n, 'automation');
export const stepCount = (n: number) => plural(n, 'step');
export const sequenceHeading = (n: number) => `Sequence (${stepCount(n)})`;

/** The pause in seconds, one decimal. */
const seconds = (ms: number) => (ms / 1000).toFixed(1);

/** The row's one-line description of a step. */
export function stepSummary(step: AutomationStep): string {
  const c = step.config;
  const has = (v: string | undefined): v is string => v !== undefined && v !== '';
  switch (step.action_type) {
    case 'switch_scene':
      return has(c.scene_name) ? `→ ${c.scene_name}` : 'Select a scene';
    case 'toggle_source':
      return has(c.source_name) ? `${c.enabled === false ? 'Hide' : 'Show'} ${c.source_name}` : 'Select a source';
    case 'toggle_filter':
      return has(c.filter_name) ? `${c.enabled === false ? 'Disable' : 'Enable'} ${c.filter_name}` : 'Select a filter';
    case 'toggle_recording':
      return 'Toggle recording';
    case 'toggle_divede':
      return 'Toggle stream';
    case 'toggle_mute':
      return has(c.input_name) ? `Toggle mute: ${c.input_name}` : 'Select an input';
    case 'save_replay_buffer':
      return 'Save replay buffer';
    case 'send_chat':
      return has(c.chat_message) ? `"${c.chat_message.slice(0, 40)}"` : 'Type a message';
    case 'wait':
      return `Wait ${seconds(c.wait_ms ?? 1000)}s`;
    case 'toggle_light':
      return has(c.light_id) ? `Light ${c.light_id}${c.enabled === false ? ' off' : ' on'}` : 'Select a light';
    case 'set_light_color':
      return has(c.light_id) ? `Light ${c.light_id} color` : 'Select a light';
    case 'set_light_brightness':
      return has(c.light_id) ? `Light ${c.light_id} → ${c.brightness ?? 100}%` : 'Select a light';
    default:
      return '';
  }
}

// ---- number fields -------------------------------------------------------------------------

/** "Duration (seconds)" of a wait: at least 100 ms, in whole milliseconds (the file takes no fraction). */
export const waitMsFromEntry = (entry: string): number => Math.max(100, Math.round(Number(entry) * 1000) || 0);

/**
 * "Revert after (seconds)": empty or 0 is permanent (no duration), as the reward wizard writes it;
 * anything else is stored as entered, so that a value the file cannot hold is refused by the save.
 */
export function withDuration(config: StepConfig, entry: string): StepConfig {
  const { duration_seconds: _dropped, ...rest } = config;
  const value = Number(entry);
  return entry.trim() === '' || value === 0 ? rest : { ...rest, duration_seconds: value };
}

/** The hue, saturation and brightness fields: the entry's value, 0 when emptied. */
export const numberFromEntry = (entry: string): number => (entry.trim() === '' ? 0 : Number(entry));

// ---- the shortcut capture ------------------------------------------------------------------

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// The keys the hotkey parser names, by their physical key code: the code, not the character, so
// that Shift+1 stays "1" and the space bar is "Space".
const NAMED_CODES = new Set([
  'Space',
  'Enter',
  'Tab',
  'Escape',
  'Backspace',
  'Backquote',
  'Minus',
  'Equal',
  'BracketLeft',
  'BracketRight',
  'Backslash',
  'Semicolon',
  'Quote',
  'Comma',
  'Period',
  'Slash',
]);

function keyName(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2];
  if (/^F(?:[1-9]|1[0-2])$/.test(code) || NAMED_CODES.has(code)) return code;
  return null;
}

/**
 * The shortcut text of a key press ("Control+Shift+K", "Shift+Meta+K", "F5"): the held modifiers
 * in a fixed order, then the key. Null (the field keeps its text) for a modifier alone and for a
 * key that the back end could not grab.
 */
export function shortcutFromKey(e: KeyPress): string | null {
  const key = keyName(e.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Control');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push('Meta');
  return [...parts, key].join('+');
}

// ---- drag reordering -----------------------------------------------------------------------

/** Where a dragged step would land: before the first row whose middle lies below the pointer. */
export function dropIndex(rowMiddles: readonly number[], pointerY: number): number {
  const i = rowMiddles.findIndex((middle) => middle > pointerY);
  return i === -1 ? rowMiddles.length : i;
}

/** A drop on the step's own place (before itself or after itself) changes nothing. */
export const isMove = (from: number, drop: number) => drop !== from && drop !== from + 1;

export function moveStep<T>(steps: readonly T[], from: number, drop: number): T[] {
  if (!isMove(from, drop)) return [...steps];
  const out = [...steps];
  const [moved] = out.splice(from, 1);
  out.splice(drop > from ? drop - 1 : drop, 0, moved);
  return out;
}

// ---- the editor ----------------------------------------------------------------------------

export interface EditorDraft {
  steps: AutomationStep[];
  name: string;
  hotkey: string;
}

/** The automation the editor saves; a new one gets the id and starts switched on. */
export function automationFromDraft(draft: EditorDraft, editing: Automation | null, newId: () => string): Automation {
  const automation: Automation = {
    id: editing?.id ?? newId(),
    enabled: editing?.enabled ?? true,
    name: draft.name || `Automation (${draft.steps.length} steps)`,
    steps: draft.steps,
  };
  if (draft.hotkey) automation.hotkey = draft.hotkey;
  return automation;
}

export const draftOf = (a: Automation): EditorDraft => ({
  steps: a.steps.map((s) => ({ ...s, config: { ...s.config } })),
  name: a.name,
  hotkey: a.hotkey ?? '',
});

export const newStep = (type: StepActionType, id: string): AutomationStep => ({ id, action_type: type, config: {} });
