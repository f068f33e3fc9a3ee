// The form of one expanded step. Lists offer only what OBS gave this visit; number fields mark
// their bounds for the browser, and what the file cannot hold is refused by the save.
import type { ReactNode } from 'react';
import type { AutomationStep, StepConfig } from '../../api/automations';
import { numberFromEntry, waitMsFromEntry, withDuration } from './rules';
import { automationsScreenStore } from './store';

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="automations-field">
      <span className="automations-field-label">{label}</span>
      {children}
    </label>
  );
}

function Select(props: {
  label: string;
  prompt: string;
  options: readonly string[];
  value: string | undefined;
  onChange(v: string): void;
}) {
  return (
    <Field label={props.label}>
      <select value={props.value ?? ''} onChange={(e) => props.onChange(e.target.value)}>
        <option value="">{props.prompt}</option>
        {props.options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    </Field>
  );
}

function Switch({ label, value, onChange }: { label: string; value: boolean | undefined; onChange(v: boolean): void }) {
  return (
    <label className="automations-switch">
      <input type="checkbox" role="switch" checked={value ?? true} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function NumberInput(props: {
  label: string;
  value: number | string;
  min: number;
  max?: number;
  step?: number;
  placeholder?: string;
  onChange(entry: string): void;
}) {
  return (
    <Field label={props.label}>
      <input
        type="number"
        min={props.min}
        max={props.max}
        step={props.step ?? 1}
        placeholder={props.placeholder}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </Field>
  );
}

export default function StepForm({ step }: { step: AutomationStep }) {
  const scenes = automationsScreenStore.use((s) => s.scenes);
  const inputs = automationsScreenStore.use((s) => s.inputs);
  const filters = automationsScreenStore.use((s) => s.filters);
  const { editStep, loadFilters } = automationsScreenStore.useApi().getState();
  const c = step.config;
  const merge = (change: Partial<StepConfig>) => editStep(step.id, (config) => ({ ...config, ...change }));
  const revert = (note?: [string, string]) => (
    <>
      <NumberInput
        label="Revert after (seconds)"
        min={1}
        placeholder="Permanent (leave empty)"
        value={c.duration_seconds ?? ''}
        onChange={(entry) => editStep(step.id, (config) => withDuration(config, entry))}
      />
      {note && (
        <p className="automations-hint">{c.duration_seconds ? note[0].replace('{}', String(c.duration_seconds)) : note[1]}</p>
      )}
    </>
  );
  const lightId = (
    <Field label="Light ID">
      <input value={c.light_id ?? ''} placeholder="e.g. 1" onChange={(e) => merge({ light_id: e.target.value })} />
    </Field>
  );

  let fields: ReactNode;
  switch (step.action_type) {
    case 'switch_scene':
      fields = (
        <>
          <Select
            label="Scene"
            prompt="Select scene..."
            options={scenes}
            value={c.scene_name}
            onChange={(v) => merge({ scene_name: v })}
          />
          {revert(['Switches to scene, then reverts back after {}s', 'Permanent — stays on this scene'])}
        </>
      );
      break;
    case 'toggle_source':
      fields = (
        <>
          <Select
            label="Scene"
            prompt="Select scene..."
            options={scenes}
            value={c.scene_name}
            onChange={(v) => merge({ scene_name: v })}
          />
          <Select
            label="Source"
            prompt="Select source..."
            options={inputs}
            value={c.source_name}
            onChange={(v) => merge({ source_name: v })}
          />
          <Switch label="Visible" value={c.enabled} onChange={(v) => merge({ enabled: v })} />
        </>
      );
      break;
    case 'toggle_filter': {
      const held = (c.source_name && filters[c.source_name]) || [];
      fields = (
        <>
          <Select
            label="Source"
            prompt="Select source..."
            options={inputs}
            value={c.source_name}
            onChange={(v) => {
              merge({ source_name: v, filter_name: '' });
              if (v) void loadFilters(v);
            }}
          />
          <Select
            label="Filter"
            prompt="Select filter..."
            options={held.map((f) => f.filter_name)}
            value={c.filter_name}
            onChange={(v) => merge({ filter_name: v })}
          />
          <Switch label="Enabled" value={c.enabled} onChange={(v) => merge({ enabled: v })} />
        </>
      );
      break;
    }
    case 'toggle_recording':
    case 'toggle_divede':
    case 'save_replay_buffer':
      fields = <p className="automations-hint">No configuration needed — this action toggles automatically.</p>;
      break;
    case 'toggle_mute':
      fields = (
        <>
          <Select
            label="Audio Input"
            prompt="Select input..."
            options={inputs}
            value={c.input_name}
            onChange={(v) => merge({ input_name: v })}
          />
          {revert(['Toggles mute, then reverts after {}s', 'Permanent — stays toggled'])}
        </>
      );
      break;
    case 'send_chat':
      fields = (
        <Field label="Message">
          <input
            value={c.chat_message ?? ''}
            placeholder="Type your message..."
            onChange={(e) => merge({ chat_message: e.target.value })}
          />
        </Field>
      );
      break;
    case 'wait':
      fields = (
        <NumberInput
          label="Duration (seconds)"
          min={0.1}
          step={0.5}
          value={(c.wait_ms ?? 1000) / 1000}
          onChange={(entry) => merge({ wait_ms: waitMsFromEntry(entry) })}
        />
      );
      break;
    case 'toggle_light':
      fields = (
        <>
          {lightId}
          <Switch label="On" value={c.enabled} onChange={(v) => merge({ enabled: v })} />
          {revert()}
        </>
      );
      break;
    case 'set_light_color':
      fields = (
        <>
          {lightId}
          <NumberInput
            label="Hue (0–360)"
            min={0}
            max={360}
            value={c.hue ?? 0}
            onChange={(v) => merge({ hue: numberFromEntry(v) })}
          />
          <NumberInput
            label="Saturation (0–100)"
            min={0}
            max={100}
            value={c.saturation ?? 100}
            onChange={(v) => merge({ saturation: numberFromEntry(v) })}
          />
          {revert()}
        </>
      );
      break;
    case 'set_light_brightness':
      fields = (
        <>
          {lightId}
          <NumberInput
            label="Brightness (0–100)"
            min={0}
            max={100}
            value={c.brightness ?? 100}
            onChange={(v) => merge({ brightness: numberFromEntry(v) })}
          />
          {revert()}
        </>
      );
      break;
  }
  return <div className="automations-step-form">{fields}</div>;
}
