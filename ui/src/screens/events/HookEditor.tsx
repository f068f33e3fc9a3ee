// The editor of one hook, over the dimmed list: its name, the event, the minimum, the action and
// the action's parameters. The OBS fields are selectors when OBS gave a list, else text fields.
import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import type { ActionType } from '../../api/eventHooks';
import {
  ACTIONS,
  EVENT_TYPES,
  automationLabel,
  filterPlaceholder,
  parseWholeNumber,
  sceneLabel,
  sourcePlaceholder,
} from './rules';
import { useOBSStore } from '../../stores/obsStore';
import { eventHooksScreenStore } from './store';

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="events-field">
      <span className="events-field-label">{label}</span>
      {children}
    </label>
  );
}

/** A list to choose from when there is one, else a text field. */
function Choice({
  label,
  value,
  onChange,
  prompt,
  options,
  placeholder,
}: {
  label: string;
  value: string;
  onChange(value: string): void;
  prompt: string;
  options: { value: string; label: string }[];
  placeholder: string;
}) {
  return (
    <Field label={label}>
      {options.length > 0 ? (
        <select value={value} onChange={(e) => onChange(e.target.value)}>
          <option value="">{prompt}</option>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      ) : (
        <input value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
      )}
    </Field>
  );
}

function NumberField({
  label,
  value,
  placeholder,
  onChange,
}: {
  label: string;
  value: number | null;
  placeholder: string;
  onChange(v: number | null): void;
}) {
  return (
    <Field label={label}>
      <input
        type="number"
        value={value ?? ''}
        placeholder={placeholder}
        onChange={(e) => onChange(parseWholeNumber(e.target.value))}
      />
    </Field>
  );
}

function OnOff({
  label,
  on,
  off,
  value,
  onChange,
}: {
  label: string;
  on: string;
  off: string;
  value: boolean;
  onChange(v: boolean): void;
}) {
  return (
    <Field label={label}>
      <select value={value ? 'on' : 'off'} onChange={(e) => onChange(e.target.value === 'on')}>
        <option value="on">{on}</option>
        <option value="off">{off}</option>
      </select>
    </Field>
  );
}

function ActionFields() {
  const form = eventHooksScreenStore.use((s) => s.form);
  const connected = useOBSStore((s) => s.connected);
  const inputs = eventHooksScreenStore.use((s) => s.inputs);
  const scenes = eventHooksScreenStore.use((s) => s.scenes);
  const filters = eventHooksScreenStore.use((s) => s.filters);
  const filtersLoading = eventHooksScreenStore.use((s) => s.filtersLoading);
  const automations = eventHooksScreenStore.use((s) => s.automations);
  const setForm = eventHooksScreenStore.useApi().getState().setForm;

  const inputOptions = inputs.map((name) => ({ value: name, label: name }));
  const sceneOptions = scenes.map((scene) => ({ value: scene.name, label: sceneLabel(scene) }));
  const source = (label: string, prompt: string, placeholder: string) => (
    <Choice
      label={label}
      value={form.sourceName}
      onChange={(sourceName) => setForm({ sourceName })}
      prompt={prompt}
      options={inputOptions}
      placeholder={placeholder}
    />
  );
  const scene = (label: string) => (
    <Choice
      label={label}
      value={form.sceneName}
      onChange={(sceneName) => setForm({ sceneName })}
      prompt="Select a scene..."
      options={sceneOptions}
      placeholder="Scene name"
    />
  );
  const duration = (label: string) => (
    <NumberField label={label} value={form.duration} placeholder="Permanent" onChange={(duration) => setForm({ duration })} />
  );

  switch (form.actionType) {
    case 'toggle_filter':
      return (
        <>
          {source('Source Name', 'Select a source...', sourcePlaceholder(connected))}
          <Choice
            label="Filter Name"
            value={form.filterName}
            onChange={(filterName) => setForm({ filterName })}
            prompt="Select a filter..."
            options={filters.map((f) => ({ value: f.filter_name, label: `${f.filter_name} (${f.filter_kind})` }))}
            placeholder={filterPlaceholder(filtersLoading, form.sourceName)}
          />
          <OnOff
            label="Set Filter To"
            on="Enabled"
            off="Disabled"
            value={form.targetState}
            onChange={(targetState) => setForm({ targetState })}
          />
          {duration('Duration (seconds)')}
        </>
      );
    case 'toggle_source':
      return (
        <>
          {scene('Scene')}
          {source('Source Name', 'Select a source...', 'Source name')}
          <OnOff
            label="Set Source To"
            on="Visible"
            off="Hidden"
            value={form.targetState}
            onChange={(targetState) => setForm({ targetState })}
          />
          {duration('Duration (seconds)')}
        </>
      );
    case 'play_sound':
      return (
        <>
          {source('Media Source Name', 'Select a media source...', 'Media source name in OBS')}
          <p className="events-hint">
            Add a Media Source in OBS with your sound file, then select it here. The sound will restart each time this hook fires.
          </p>
        </>
      );
    case 'send_chat':
      return (
        <>
          <Field label="Chat Message">
            <input
              value={form.chatMessage}
              placeholder="Thank you for the follow, {user}!"
              onChange={(e) => setForm({ chatMessage: e.target.value })}
            />
          </Field>
          <p className="events-hint">
            Use {'{'}
            <strong>user</strong>
            {'}'} for the triggering user&apos;s name
          </p>
        </>
      );
    case 'switch_scene':
      return (
        <>
          {scene('Target Scene')}
          {duration('Duration (seconds, leave empty for permanent)')}
        </>
      );
    case 'run_automation':
      return automations.length === 0 ? (
        <p className="events-hint">No automations created yet — go to the Automations page to create one</p>
      ) : (
        <Choice
          label="Automation to Run"
          value={form.automationId}
          onChange={(automationId) => setForm({ automationId })}
          prompt="Select an automation..."
          options={automations.map((a) => ({ value: a.id, label: automationLabel(a) }))}
          placeholder=""
        />
      );
  }
}

export default function HookEditor() {
  const form = eventHooksScreenStore.use((s) => s.form);
  const editing = eventHooksScreenStore.use((s) => s.editing);
  const { setForm, closeEditor, save } = eventHooksScreenStore.useApi().getState();
  const title = editing ? 'Edit Hook' : 'Create Event Hook';

  return (
    // Only a press on the backdrop itself closes: a drag out of a field does not lose the form.
    <div
      className="dialog-backdrop"
      data-testid="editor-backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && closeEditor()}
    >
      <div className="card events-editor" role="dialog" aria-label={title}>
        <div className="events-editor-header">
          <h2>{title}</h2>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeEditor}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>

        <Field label="Hook Name">
          <input value={form.name} placeholder="e.g., Sub Alert Filter" onChange={(e) => setForm({ name: e.target.value })} />
        </Field>

        <div className="events-field">
          <span className="events-field-label">When this event happens</span>
          <div className="events-types">
            {EVENT_TYPES.map(({ type, label, color, icon: Icon }) => (
              <button
                key={type}
                type="button"
                className="events-type"
                data-event-type={type}
                aria-pressed={form.eventType === type}
                style={form.eventType === type ? { border: `2px solid ${color}`, background: `${color}26` } : undefined}
                onClick={() => setForm({ eventType: type })}
              >
                <Icon size={18} color={color} aria-hidden="true" />
                <span>{label}</span>
              </button>
            ))}
          </div>
        </div>

        {form.eventType === 'cheer' && (
          <NumberField
            label="Minimum Bits"
            value={form.minBits}
            placeholder="e.g., 100"
            onChange={(minBits) => setForm({ minBits })}
          />
        )}
        {form.eventType === 'raid' && (
          <NumberField
            label="Minimum Viewers"
            value={form.minViewers}
            placeholder="e.g., 10"
            onChange={(minViewers) => setForm({ minViewers })}
          />
        )}

        <Field label="Do this action">
          <select value={form.actionType} onChange={(e) => setForm({ actionType: e.target.value as ActionType })}>
            {ACTIONS.map((a) => (
              <option key={a.type} value={a.type}>
                {a.label}
              </option>
            ))}
          </select>
        </Field>

        <ActionFields />

        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={closeEditor}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" data-testid="save-hook" onClick={() => void save()}>
            {editing ? 'Save Changes' : 'Create Hook'}
          </button>
        </div>
      </div>
    </div>
  );
}
