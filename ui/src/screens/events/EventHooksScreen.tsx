// The Event Hooks screen: the streamer's hooks, each mapping one Twitch event to one action, with
// their switches, a test run, and the editor that makes and changes them.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { useOBSStore } from '../../stores/obsStore';
import { ArrowRight, Webhook } from 'lucide-react';
import type { EventHook } from '../../api/eventHooks';
import { ConfiguredListScreen, ConfiguredRow } from '../ConfiguredList';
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
      <ConfiguredListScreen
        prefix="events"
        route="/events"
        title="Event Hooks"
        subtitle="Automate OBS actions when Twitch events occur"
        add={{ label: 'Add Hook', testId: 'add-hook', className: 'events-add' }}
        onNew={openNew}
        connected={connected}
        obsWarning="Connect to OBS to configure filter and scene actions"
        error={error}
        list={{ testId: 'hook-list', title: 'Configured Hooks', count: hookCount(hooks.length), className: 'events-card' }}
        loading={loading}
        loadingText="Loading hooks..."
        isEmpty={hooks.length === 0}
        empty={{
          icon: Webhook,
          title: 'No event hooks configured',
          text: 'Create a hook to trigger OBS actions from Twitch events',
          button: 'Create Your First Hook',
        }}
        after={editorOpen && <HookEditor />}
      >
        {hooks.map((hook) => (
          <HookRow key={hook.id} hook={hook} />
        ))}
      </ConfiguredListScreen>
    </eventHooksScreenStore.Provider>
  );
}

function HookRow({ hook }: { hook: EventHook }) {
  const testing = eventHooksScreenStore.use((s) => s.testingId === hook.id);
  const { toggle, remove, test, openEdit } = eventHooksScreenStore.useApi().getState();
  const event = eventTypeInfo(hook.event_type);
  const action = actionInfo(hook.action_type);
  const ActionIcon = action.icon;
  return (
    <ConfiguredRow
      prefix="events"
      name={hook.name}
      enabled={hook.enabled}
      data={{ 'data-hook': hook.name }}
      icon={event.icon}
      color={event.color}
      heading={hook.name}
      line={
        <>
          <span style={{ color: event.color }}>{event.label}</span>
          <ArrowRight size={12} aria-hidden="true" />
          <ActionIcon size={12} aria-hidden="true" />
          <span>{action.label}</span>
          {rowDetails(hook).map((detail) => (
            <span key={detail} className="events-row-detail">
              {detail}
            </span>
          ))}
        </>
      }
      onToggle={(enabled) => void toggle(hook.id, enabled)}
      tryButton={
        <button
          type="button"
          className={testing ? 'btn btn-primary' : 'btn'}
          data-testid="test-hook"
          disabled={testing}
          onClick={() => void test(hook.id)}
        >
          {testing ? 'Tested!' : 'Test'}
        </button>
      }
      onEdit={() => openEdit(hook)}
      onDelete={() => void remove(hook.id)}
    />
  );
}
