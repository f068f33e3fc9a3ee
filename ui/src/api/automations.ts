// Automations: named sequences of steps, kept in "automations.json", and their runner.
import { invoke } from '../bridge';

export type StepActionType =
  | 'switch_scene'
  | 'toggle_source'
  | 'toggle_filter'
  | 'toggle_recording'
  | 'toggle_divede'
  | 'toggle_mute'
  | 'save_replay_buffer'
  | 'set_light_color'
  | 'toggle_light'
  | 'set_light_brightness'
  | 'send_chat'
  | 'wait';

export interface StepConfig {
  scene_name?: string;
  source_name?: string;
  filter_name?: string;
  enabled?: boolean;
  duration_seconds?: number;
  chat_message?: string;
  input_name?: string;
  muted?: boolean;
  light_id?: string;
  /** Degrees. */
  hue?: number;
  /** Percent. */
  saturation?: number;
  /** Percent. */
  brightness?: number;
  wait_ms?: number;
}

export interface AutomationStep {
  id: string;
  action_type: StepActionType;
  config: StepConfig;
  delay_ms?: number;
}

export interface Automation {
  id: string;
  enabled: boolean;
  name: string;
  steps: AutomationStep[];
  hotkey?: string;
}

export interface AutomationsConfig {
  automations: Automation[];
}

/** Sent by the back end when an automation's hotkey is pressed; the payload is the automation's id. */
export const HOTKEY_EVENT = 'automation-hotkey-triggered';

export const getAutomations = () => invoke('get_automations');
/** Adds the automation, or replaces the one of its id; answers the whole list. */
export const saveAutomation = (automation: Automation) => invoke('save_automation', { automation });
export const deleteAutomation = (automationId: string) => invoke('delete_automation', { automationId });
export const toggleAutomation = (automationId: string, enabled: boolean) =>
  invoke('toggle_automation', { automationId, enabled });
/** Runs the steps in order; resolves once the last has run, fails with the first step that failed. */
export const runAutomation = (automationId: string) => invoke('run_automation', { automationId });

/** Grabs the hotkey system-wide for the automation, dropping its earlier one first. */
export const registerAutomationShortcut = (automationId: string, hotkey: string) =>
  invoke('register_automation_shortcut', { automationId, hotkey });
export const unregisterAutomationShortcut = (automationId: string) => invoke('unregister_automation_shortcut', { automationId });
/** Grabs the hotkeys of every enabled automation that has one. */
export const syncAutomationShortcuts = () => invoke('sync_automation_shortcuts');

/** A redemption of the reward runs the automation from then on. */
export const saveAutomationRewardMapping = (rewardId: string, automationId: string) =>
  invoke('save_automation_reward_mapping', { rewardId, automationId });
