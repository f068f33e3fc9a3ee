// The Event Hooks screen: the streamer's hooks, each mapping one Twitch event to one action, with
// their switches, a test run, and the editor that makes and changes them.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { useOBSStore } from '../../stores/obsStore';
import { ArrowRight, Pencil, Plus, Trash2, Webhook } from 'lucide-react';
import type { EventHook } from '../../api/eventHooks';
import HookEditor from './HookEditor';
import { actionInfo, eventTypeInfo, hookCount, rowDetails } from './rules';
import { eventHooksScreenStore } from './store';
import './events.css';

export default function EventHooksScreen() {
  const store = eventHooksScreenStore.useNew();
  const { open, loadObsLists, loadFilters, openNew } = store.getState();
  const connected = useOBSStore((s) => s.connected);
  const sourceName = useStore(store, (s) => s.form.sourceName);
  const hooks = useStore(store, (s) => s.hooks);
  const loading = useStore(store, (s) => s.loading);
  const error = useStore(store, (s) => s.error);
  const editorOpen = useStore(store, (s) => s.editorOpen);

  useEffect(() => {
    void open();
  }, [open]);

  useEffect(() => {
    if (connected) void loadObsLists();
  }, [connected, loadObsLists]);

  useEffect(() => {
    void loadFilters(sourceName);
  }, [connected, sourceName, loadFilters]);

  return (
    <eventHooksScreenStore.Provider value={store}>
      <div className="events-screen" data-screen="/events">
        <header className="screen-header events-header">
          <div>
            <h1 className="screen-title">Event Hooks</h1>
            <p className="screen-subtitle">Automate OBS actions when Twitch events occur</p>
          </div>
          <button type="button" className="btn btn-primary events-add" data-testid="add-hook" onClick={openNew}>
            <Plus size={16} aria-hidden="true" /> Add Hook
          </button>
        </header>

        {!connected && (
          <div className="events-warning" data-testid="obs-warning">
            Connect to OBS to configure filter and scene actions
          </div>
        )}
        {error && (
          <div className="events-error" role="alert" data-testid="events-error">
            ⚠️ {error}
          </div>
        )}

        <section className="card events-card" data-testid="hook-list">
          <div className="events-card-header">
            <h2 className="events-card-title">Configured Hooks</h2>
            <span className="events-count">{hookCount(hooks.length)}</span>
          </div>
          {loading ? (
            <p className="events-empty">Loading hooks...</p>
          ) : hooks.length === 0 ? (
            <div className="events-empty">
              <Webhook size={32} aria-hidden="true" />
              <p className="events-empty-title">No event hooks configured</p>
              <p>Create a hook to trigger OBS actions from Twitch events</p>
              <button type="button" className="btn btn-primary" onClick={openNew}>
                Create Your First Hook
              </button>
            </div>
          ) : (
            <ul className="events-rows">
              {hooks.map((hook) => (
                <HookRow key={hook.id} hook={hook} />
              ))}
            </ul>
          )}
        </section>

        {editorOpen && <HookEditor />}
      </div>
    </eventHooksScreenStore.Provider>
  );
}

function HookRow({ hook }: { hook: EventHook }) {
  const testing = eventHooksScreenStore.use((s) => s.testingId === hook.id);
  const { toggle, remove, test, openEdit } = eventHooksScreenStore.useApi().getState();
  const event = eventTypeInfo(hook.event_type);
  const action = actionInfo(hook.action_type);
  const EventIcon = event.icon;
  const ActionIcon = action.icon;
  return (
    <li className={hook.enabled ? 'events-row' : 'events-row off'} data-hook={hook.name}>
      <span className="events-icon" style={{ color: event.color, background: `${event.color}26` }}>
        <EventIcon size={18} aria-hidden="true" />
      </span>
      <div className="events-row-text">
        <div className="events-row-name">{hook.name}</div>
        <div className="events-row-line">
          <span style={{ color: event.color }}>{event.label}</span>
          <ArrowRight size={12} aria-hidden="true" />
          <ActionIcon size={12} aria-hidden="true" />
          <span>{action.label}</span>
          {rowDetails(hook).map((detail) => (
            <span key={detail} className="events-row-detail">
              {detail}
            </span>
          ))}
        </div>
      </div>
      <div className="events-row-actions">
        <input
          type="checkbox"
          role="switch"
          aria-label={`${hook.name} on`}
          checked={hook.enabled}
          onChange={(e) => void toggle(hook.id, e.target.checked)}
        />
        <button
          type="button"
          className={testing ? 'btn btn-primary' : 'btn'}
          data-testid="test-hook"
          disabled={testing}
          onClick={() => void test(hook.id)}
        >
          {testing ? 'Tested!' : 'Test'}
        </button>
        <button type="button" className="btn btn-icon" aria-label="Edit" onClick={() => openEdit(hook)}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-icon" aria-label="Delete" onClick={() => void remove(hook.id)}>
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}
