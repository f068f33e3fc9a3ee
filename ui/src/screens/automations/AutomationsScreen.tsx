// The Automations screen: the streamer's multi-step automations with their switches, run buttons
// and hotkeys, and the editor that builds them. While it is shown it is also what turns a hotkey
// press into a run: the back end only announces the press.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { useOBSStore } from '../../stores/obsStore';
import { ArrowRight, Play, Workflow } from 'lucide-react';
import { HOTKEY_EVENT, type Automation } from '../../api/automations';
import { listen } from '../../bridge';
import { ConfiguredListScreen, ConfiguredRow } from '../ConfiguredList';
import AutomationEditor from './AutomationEditor';
import { actionInfo, automationCount, stepCount } from './rules';
import { automationsScreenStore } from './store';
import './automations.css';

export default function AutomationsScreen() {
  const store = automationsScreenStore.useNew();
  const { open, loadObsLists, runFromHotkey, openNew } = store.getState();
  const connected = useOBSStore((s) => s.connected);
  const automations = useStore(store, (s) => s.automations);
  const loading = useStore(store, (s) => s.loading);
  const error = useStore(store, (s) => s.error);
  const editorOpen = useStore(store, (s) => s.editor !== null);

  useEffect(() => {
    void open();
    // Listening only while shown: a press on another screen runs nothing.
    let stop: (() => void) | null = null;
    let left = false;
    void listen<string>(HOTKEY_EVENT, ({ payload }) => void runFromHotkey(payload)).then((unlisten) => {
      if (left) unlisten();
      else stop = unlisten;
    });
    return () => {
      left = true;
      stop?.();
    };
  }, [open, runFromHotkey]);

  useEffect(() => {
    if (connected) void loadObsLists();
  }, [connected, loadObsLists]);

  return (
    <automationsScreenStore.Provider value={store}>
      <ConfiguredListScreen
        prefix="automations"
        route="/automations"
        title="Automations"
        subtitle="Multi-step workflows triggered by hotkeys or channel points"
        add={{ label: 'Create Automation', testId: 'create-automation' }}
        onNew={openNew}
        connected={connected}
        obsWarning="Connect to OBS to configure scene, source, and filter actions"
        error={error}
        list={{ testId: 'automation-list', title: 'Configured Automations', count: automationCount(automations.length) }}
        loading={loading}
        loadingText="Loading automations..."
        isEmpty={automations.length === 0}
        empty={{
          icon: Workflow,
          title: 'No automations configured',
          text: 'Chain multiple actions into sequenced workflows',
          button: 'Create Your First Automation',
        }}
        after={editorOpen && <AutomationEditor />}
      >
        {automations.map((a) => (
          <AutomationRow key={a.id} automation={a} />
        ))}
      </ConfiguredListScreen>
    </automationsScreenStore.Provider>
  );
}

function AutomationRow({ automation: a }: { automation: Automation }) {
  const { toggle, run, remove, openEdit } = automationsScreenStore.useApi().getState();
  const first = a.steps[0] ? actionInfo(a.steps[0].action_type) : null;
  const shown = a.steps.slice(0, 3);
  return (
    <ConfiguredRow
      prefix="automations"
      name={a.name}
      enabled={a.enabled}
      data={{ 'data-automation': a.name }}
      icon={first?.icon ?? Workflow}
      color={first?.color ?? '#8b5cf6'}
      heading={
        <>
          {a.name}
          <span className="automations-badge">{stepCount(a.steps.length)}</span>
          {a.hotkey && <span className="automations-badge automations-hotkey">{a.hotkey}</span>}
        </>
      }
      line={
        <>
          {shown.map((step, i) => (
            <span key={step.id} className="automations-chain">
              {i > 0 && <ArrowRight size={12} aria-hidden="true" />}
              {actionInfo(step.action_type).label}
            </span>
          ))}
          {a.steps.length > 3 && <span>+{a.steps.length - 3} more</span>}
        </>
      }
      onToggle={(enabled) => void toggle(a.id, enabled)}
      tryButton={
        <button type="button" className="btn btn-icon" aria-label="Run" onClick={() => void run(a.id)}>
          <Play size={14} aria-hidden="true" />
        </button>
      }
      onEdit={() => openEdit(a)}
      onDelete={() => void remove(a.id)}
    />
  );
}
