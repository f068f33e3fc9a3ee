// The rewards the wizard wires to an automation: "Automation" maps the new reward to one the
// streamer made on the Automations screen; "Divede Control" first saves a one-step automation
// that performs the chosen OBS action, then maps the new reward to it.
import type { Automation, StepConfig } from '../../api/automations';
import type { WizardForm } from './rules';

export type DivedeControlAction = 'toggle_filter' | 'toggle_source' | 'switch_scene';

export const SC_ACTIONS: readonly { value: DivedeControlAction; label: string; line: string }[] = [
  { value: 'toggle_filter', label: 'Toggle Filter', line: 'Enable/disable a source filter' },
  { value: 'toggle_source', label: 'Toggle Source', line: 'Show/hide a source' },
  { value: 'switch_scene', label: 'Switch Scene', line: 'Change the active scene' },
];

/** The revert time a Divede Control change starts with, and its bounds. */
export const DEFAULT_SC_DURATION = 10;
export const SC_DURATION_MIN = 1;
export const SC_DURATION_MAX = 300;

export const scActionLabel = (action: DivedeControlAction | null) => SC_ACTIONS.find((a) => a.value === action)?.label ?? '';

/** The automation a Divede Control reward runs: its one step performs the chosen action. */
export function divedeControlAutomation(form: WizardForm, newId: () => string): Automation {
  const config: StepConfig = {};
  if (form.sc_scene_name) config.scene_name = form.sc_scene_name;
  if (form.sc_source_name) config.source_name = form.sc_source_name;
  if (form.sc_filter_name) config.filter_name = form.sc_filter_name;
  config.enabled = form.sc_enabled;
  if (form.sc_duration_seconds !== null && form.sc_duration_seconds > 0) config.duration_seconds = form.sc_duration_seconds;
  return {
    id: newId(),
    enabled: true,
    name: `SC: ${form.title}`,
    steps: [{ id: newId(), action_type: form.sc_action_type ?? 'switch_scene', config }],
  };
}

export const automationRewardText = (title: string, automationName: string) =>
  `Automation reward "${title}" created! It will trigger the "${automationName}" automation when redeemed.`;

export const divedeControlRewardText = (title: string, action: DivedeControlAction | null) =>
  `Divede Control reward "${title}" created! Action: ${scActionLabel(action)}`;
