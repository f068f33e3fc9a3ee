import type { ReactNode } from 'react';
import { Save, X } from 'lucide-react';
import type { ChatCommandFields } from '../../api/chatCommands';
import { cooldownEntry, withoutMark } from './rules';

interface Props {
  title: string;
  icon: ReactNode;
  fields: ChatCommandFields;
  /** Stores the trigger field's new text (shown after the fixed "!"). */
  onTrigger(text: string): void;
  onChange(change: Partial<ChatCommandFields>): void;
  /** The Add New Command dialog explains the trigger and the placeholders. */
  hints: boolean;
  submitLabel: string;
  onSubmit(): void;
  onClose(): void;
}

// The Add New Command and Edit Command dialogs: one form, two sets of words.
export default function CommandDialog(p: Props) {
  const bare = withoutMark(p.fields.trigger);
  return (
    <div className="commands-veil">
      <div className="card commands-dialog" role="dialog" aria-label={p.title}>
        <div className="commands-dialog-head">
          <h2>
            {p.icon}
            {p.title}
          </h2>
          <button type="button" className="btn btn-icon" title="Close" aria-label="Close" onClick={p.onClose}>
            <X size={16} />
          </button>
        </div>
        <label>
          Trigger Command
          <span className="commands-trigger">
            <span className="commands-mark">!</span>
            <input placeholder="command" value={bare} onChange={(e) => p.onTrigger(e.target.value)} />
          </span>
        </label>
        {p.hints && <small className="commands-hint">Users will type !{bare || 'command'} in chat</small>}
        <label>
          Response Message
          <textarea
            rows={3}
            placeholder="The message to send when the command is used..."
            value={p.fields.response}
            onChange={(e) => p.onChange({ response: e.target.value })}
          />
        </label>
        {p.hints && (
          <small className="commands-hint">
            <span>Use </span>
            <code>{'{user}'}</code>
            <span> for username, </span>
            <code>{'{channel}'}</code>
            <span> for channel name</span>
          </small>
        )}
        <label>
          Description (optional)
          <input
            placeholder="What does this command do?"
            value={p.fields.description}
            onChange={(e) => p.onChange({ description: e.target.value })}
          />
        </label>
        <div className="commands-cooldowns">
          <label>
            Global Cooldown (seconds)
            <input
              type="number"
              min={0}
              value={p.fields.cooldownSeconds}
              onChange={(e) => p.onChange({ cooldownSeconds: cooldownEntry(e.target.value) })}
            />
          </label>
          <label>
            Per-User Cooldown (seconds)
            <input
              type="number"
              min={0}
              value={p.fields.userCooldownSeconds}
              onChange={(e) => p.onChange({ userCooldownSeconds: cooldownEntry(e.target.value) })}
            />
          </label>
        </div>
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={p.onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={p.onSubmit}>
            <Save size={14} />
            {p.submitLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
