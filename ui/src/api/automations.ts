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

export const getAutomations = () => invoke('get_automations');
/** Runs the steps in order; resolves once the last has run, fails with the first step that failed. */
export const runAutomation = (automationId: string) => invoke('run_automation', { automationId });
