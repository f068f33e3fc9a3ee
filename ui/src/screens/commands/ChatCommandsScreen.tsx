// The Chat Commands screen: the streamer's custom commands with their use counts, their two dialogs,
// and the built-in commands for reference.
import { useEffect, useMemo } from 'react';
import { useStore } from 'zustand';
import { AlertCircle, CheckCircle, MessageSquare, Pencil, Plus, X, Zap } from 'lucide-react';
import type { ChatCommandFields } from '../../api/chatCommands';
import BuiltInCommands from './BuiltInCommands';
import CommandDialog from './CommandDialog';
import CommandRow from './CommandRow';
import { orderCommands, tiles } from './rules';
import { chatCommandsStore } from './store';
import './commands.css';

function Tile({ label, value, color, icon }: { label: string; value: number; color: string; icon: JSX.Element }) {
  return (
    <div className="card commands-tile" data-tile={label}>
      <span className="commands-tile-icon" style={{ color }}>
        {icon}
      </span>
      <span className="commands-tile-value">{value}</span>
      <span className="commands-tile-label">{label}</span>
    </div>
  );
}

function YourCommands() {
  const commands = chatCommandsStore.use((s) => s.commands);
  const loading = chatCommandsStore.use((s) => s.loading);
  const { setAddOpen } = chatCommandsStore.useApi().getState();
  const rows = useMemo(() => orderCommands(commands), [commands]);
  return (
    <section className="card commands-section">
      <h2>Your Commands</h2>
      {loading ? (
        <p className="commands-note">Loading commands...</p>
      ) : rows.length === 0 ? (
        <div className="commands-empty">
          <MessageSquare size={48} />
          <p>No commands yet</p>
          <small>Create your first custom chat command to get started</small>
          <button type="button" className="btn btn-primary" onClick={() => setAddOpen(true)}>
            <Plus size={14} />
            Create Command
          </button>
        </div>
      ) : (
        <ul className="commands-list">
          {rows.map((c) => (
            <CommandRow key={c.id} command={c} />
          ))}
        </ul>
      )}
    </section>
  );
}

function Dialogs() {
  const addOpen = chatCommandsStore.use((s) => s.addOpen);
  const form = chatCommandsStore.use((s) => s.form);
  const editing = chatCommandsStore.use((s) => s.editing);
  const { setAddOpen, setForm, create, setEditing, cancelEdit, saveEdit } = chatCommandsStore.useApi().getState();
  if (editing) {
    const fields: ChatCommandFields = {
      trigger: editing.trigger,
      response: editing.response,
      description: editing.description,
      cooldownSeconds: editing.cooldown_seconds,
      userCooldownSeconds: editing.user_cooldown_seconds,
    };
    return (
      <CommandDialog
        title="Edit Command"
        icon={<Pencil size={18} />}
        fields={fields}
        onTrigger={(text) => setEditing({ trigger: `!${text}` })}
        onChange={(c) =>
          setEditing({
            ...(c.response !== undefined && { response: c.response }),
            ...(c.description !== undefined && { description: c.description }),
            ...(c.cooldownSeconds !== undefined && { cooldown_seconds: c.cooldownSeconds }),
            ...(c.userCooldownSeconds !== undefined && { user_cooldown_seconds: c.userCooldownSeconds }),
          })
        }
        hints={false}
        submitLabel="Save Changes"
        onSubmit={() => void saveEdit()}
        onClose={cancelEdit}
      />
    );
  }
  if (!addOpen) return null;
  return (
    <CommandDialog
      title="Add New Command"
      icon={<Plus size={18} />}
      fields={form}
      onTrigger={(text) => setForm({ trigger: text })}
      onChange={setForm}
      hints
      submitLabel="Create Command"
      onSubmit={() => void create()}
      onClose={() => setAddOpen(false)}
    />
  );
}

export default function ChatCommandsScreen() {
  const store = chatCommandsStore.useNew();
  const load = useStore(store, (s) => s.load);
  const commands = useStore(store, (s) => s.commands);
  const error = useStore(store, (s) => s.error);
  const { clearError, setAddOpen } = store.getState();
  const counts = tiles(commands);

  useEffect(() => {
    void load();
  }, [load]);

  return (
    <chatCommandsStore.Provider value={store}>
      <div className="commands-screen" data-screen="/commands">
        <header className="screen-header commands-header">
          <h1 className="screen-title">Chat Commands</h1>
          <button type="button" className="btn btn-primary" onClick={() => setAddOpen(true)}>
            <Plus size={14} />
            Add Command
          </button>
        </header>
        {error && (
          <div className="commands-error" role="alert">
            <AlertCircle size={16} />
            <span>{error}</span>
            <button type="button" className="btn btn-icon" title="Close" aria-label="Close" onClick={clearError}>
              <X size={14} />
            </button>
          </div>
        )}
        <div className="commands-tiles">
          <Tile label="Total Commands" value={counts.total} color="#8b5cf6" icon={<MessageSquare size={20} />} />
          <Tile label="Active" value={counts.active} color="#22c55e" icon={<CheckCircle size={20} />} />
          <Tile label="Total Uses" value={counts.uses} color="#f59e0b" icon={<Zap size={20} />} />
        </div>
        <YourCommands />
        <BuiltInCommands />
        <Dialogs />
      </div>
    </chatCommandsStore.Provider>
  );
}
