// The editor of one automation, over the dimmed list: page 1 builds the sequence of steps (with
// drag reordering by the handle), page 2 names it and gives it a shortcut.
import { useRef, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { ArrowLeft, GripVertical, Trash2, X } from 'lucide-react';
import type { AutomationStep } from '../../api/automations';
import StepForm from './StepForm';
import {
  ACTION_CATEGORIES,
  ACTIONS,
  actionInfo,
  dropIndex,
  isMove,
  sequenceHeading,
  shortcutFromKey,
  stepSummary,
} from './rules';
import { automationsScreenStore } from './store';
import { inkOn } from '../ink';

export default function AutomationEditor() {
  const editor = automationsScreenStore.use((s) => s.editor);
  const error = automationsScreenStore.use((s) => s.error);
  const { closeEditor, setPage, save } = automationsScreenStore.useApi().getState();
  if (!editor) return null;
  const isNew = editor.editing === null;
  return (
    <div className="dialog-backdrop" onClick={closeEditor}>
      <div
        className="card dialog automations-editor"
        role="dialog"
        aria-label={isNew ? 'Create Automation' : 'Edit Automation'}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="automations-editor-header">
          {editor.page === 2 && (
            <button type="button" className="btn btn-icon" aria-label="Back" onClick={() => setPage(1)}>
              <ArrowLeft size={16} aria-hidden="true" />
            </button>
          )}
          <h2>{isNew ? 'Create Automation' : 'Edit Automation'}</h2>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeEditor}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        {editor.page === 1 ? <StepsPage /> : <NamePage />}
        {error && (
          <p className="automations-editor-error" role="alert">
            ⚠️ {error}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={closeEditor}>
            Cancel
          </button>
          {editor.page === 1 ? (
            <button type="button" className="btn btn-primary" disabled={editor.steps.length === 0} onClick={() => setPage(2)}>
              Next: Name &amp; Trigger
            </button>
          ) : (
            <button type="button" className="btn btn-primary" data-testid="save-automation" onClick={() => void save()}>
              {isNew ? 'Create Automation' : 'Save Changes'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function StepsPage() {
  const editor = automationsScreenStore.use((s) => s.editor)!;
  const { addStep, startDrag, dragOver, endDrag } = automationsScreenStore.useApi().getState();
  const list = useRef<HTMLOListElement>(null);
  const { steps, dragFrom, dropAt } = editor;

  // The drag follows the pointer over the whole document until it is released.
  const beginDrag = (index: number, e: ReactPointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    startDrag(index);
    const move = (ev: PointerEvent) => {
      const rows = list.current ? [...list.current.querySelectorAll<HTMLElement>('[data-step-row]')] : [];
      dragOver(
        dropIndex(
          rows.map((r) => r.getBoundingClientRect()).map((b) => b.top + b.height / 2),
          ev.clientY,
        ),
      );
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
      endDrag();
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
  };

  const lineAbove = (i: number) => dragFrom !== null && dropAt === i && isMove(dragFrom, dropAt);
  const lineBelowLast = dragFrom !== null && dropAt === steps.length && dragFrom !== steps.length - 1;

  return (
    <>
      {steps.length > 0 && (
        <ol className="automations-steps" ref={list}>
          {steps.map((step, i) => (
            <StepRow
              key={step.id}
              step={step}
              index={i}
              dragged={dragFrom === i}
              lineAbove={lineAbove(i)}
              lineBelow={lineBelowLast && i === steps.length - 1}
              onHandle={(e) => beginDrag(i, e)}
            />
          ))}
        </ol>
      )}
      <h3 className="automations-catalogue-heading">
        {steps.length === 0 ? 'Choose your first action' : '+ Add another action'}
      </h3>
      {ACTION_CATEGORIES.map((category) => (
        <section key={category.name} className="automations-catalogue">
          <h4 style={{ color: category.color }}>{category.name}</h4>
          <div className="automations-actions">
            {ACTIONS.filter((a) => a.category === category.name).map(({ type, label, color, icon: Icon }) => (
              <button key={type} type="button" className="automations-action" data-action={type} onClick={() => addStep(type)}>
                <Icon size={16} color={color} aria-hidden="true" />
                {label}
              </button>
            ))}
          </div>
        </section>
      ))}
    </>
  );
}

function StepRow(props: {
  step: AutomationStep;
  index: number;
  dragged: boolean;
  lineAbove: boolean;
  lineBelow: boolean;
  onHandle(e: ReactPointerEvent): void;
}) {
  const { step, index, dragged, lineAbove, lineBelow, onHandle } = props;
  const expanded = automationsScreenStore.use((s) => s.editor?.expanded === step.id);
  const { expand, removeStep } = automationsScreenStore.useApi().getState();
  const info = actionInfo(step.action_type);
  const classes = ['automations-step', dragged && 'dragged', lineAbove && 'drop-above', lineBelow && 'drop-below'];
  return (
    <li className={classes.filter(Boolean).join(' ')} data-step-row={index}>
      <div className="automations-step-row" onClick={() => expand(step.id)}>
        <span
          className="automations-handle"
          aria-label="Drag to reorder"
          onPointerDown={onHandle}
          onClick={(e) => e.stopPropagation()}
        >
          <GripVertical size={14} aria-hidden="true" />
        </span>
        <span className="automations-step-number" style={{ background: info.color, color: inkOn(info.color) }}>
          {index + 1}
        </span>
        <span className="automations-step-label">{info.label}</span>
        <span className="automations-step-summary">{stepSummary(step)}</span>
        <button
          type="button"
          className="btn btn-icon"
          aria-label="Remove step"
          onClick={(e) => {
            e.stopPropagation();
            removeStep(step.id);
          }}
        >
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
      {expanded && <StepForm step={step} />}
    </li>
  );
}

function NamePage() {
  const { steps, name, hotkey } = automationsScreenStore.use((s) => s.editor)!;
  const { setName, setHotkey } = automationsScreenStore.useApi().getState();
  const capture = (e: KeyboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    const shortcut = shortcutFromKey(e);
    if (shortcut !== null) setHotkey(shortcut);
  };
  return (
    <>
      <label className="automations-field">
        <span className="automations-field-label">Name</span>
        <input value={name} placeholder={`Automation (${steps.length} steps)`} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="automations-field">
        <span className="automations-field-label">Keyboard Shortcut</span>
        <input readOnly value={hotkey} placeholder="Press a key combination..." data-testid="shortcut" onKeyDown={capture} />
      </label>
      {hotkey && (
        <button type="button" className="automations-link" onClick={() => setHotkey('')}>
          Clear shortcut
        </button>
      )}
      <h3 className="automations-catalogue-heading">{sequenceHeading(steps.length)}</h3>
      <ol className="automations-sequence">
        {steps.map((step, i) => {
          const info = actionInfo(step.action_type);
          const Icon = info.icon;
          return (
            <li key={step.id}>
              <span className="automations-step-number" style={{ background: info.color, color: inkOn(info.color) }}>
                {i + 1}
              </span>
              <Icon size={14} color={info.color} aria-hidden="true" />
              <span className="automations-step-label">{info.label}</span>
              <span className="automations-step-summary">{stepSummary(step)}</span>
            </li>
          );
        })}
      </ol>
    </>
  );
}
