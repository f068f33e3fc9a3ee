import { AlertCircle, Check, Pencil, Trash2 } from 'lucide-react';
import type { ChatCommand } from '../../api/chatCommands';
import { chatCommandsStore } from './store';

// One custom command: trigger, response on one line, uses, and its switch, edit and delete buttons.
export default function CommandRow({ command }: { command: ChatCommand }) {
  const { toggle, startEdit, remove } = chatCommandsStore.useApi().getState();
  return (
    <li className={command.enabled ? 'commands-row' : 'commands-row commands-row-off'} data-id={command.id}>
      <code className="commands-badge">{command.trigger}</code>
      <span className="commands-response">{command.response}</span>
      <span className="commands-uses">{command.use_count}×</span>
      <button
        type="button"
        className="btn btn-icon"
        title={command.enabled ? 'Disable' : 'Enable'}
        aria-label={command.enabled ? 'Disable' : 'Enable'}
        onClick={() => void toggle(command)}
      >
        {command.enabled ? <Check size={14} /> : <AlertCircle size={14} />}
      </button>
      <button type="button" className="btn btn-icon" title="Edit" aria-label="Edit" onClick={() => startEdit(command)}>
        <Pencil size={14} />
      </button>
      <button type="button" className="btn btn-icon" title="Delete" aria-label="Delete" onClick={() => void remove(command)}>
        <Trash2 size={14} />
      </button>
    </li>
  );
}
