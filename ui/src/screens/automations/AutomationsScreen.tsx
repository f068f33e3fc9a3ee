// The Automations screen: the streamer's multi-step automations with their switches, run buttons
// and hotkeys, and the editor that builds them. While it is shown it is also what turns a hotkey
// press into a run: the back end only announces the press.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { useOBSStore } from '../../stores/obsStore';
import { ArrowRight, Pencil, Play, Plus, Trash2, Workflow } from 'lucide-react';
import { HOTKEY_EVENT, type Automation } from '../../api/automations';
import { listen } from '../../bridge';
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
      <div className="automations-screen" data-screen="/automations">
        <header className="screen-header automations-header">
          <div>
            <h1 className="screen-title">Automations</h1>
            <p className="screen-subtitle">Multi-step workflows triggered by hotkeys or channel points</p>
          </div>
          <button type="button" className="btn btn-primary" data-testid="create-automation" onClick={openNew}>
            <Plus size={16} aria-hidden="true" /> Create Automation
          </button>
        </header>

        {!connected && (
          <div className="automations-warning" data-testid="obs-warning">
            Connect to OBS to configure scene, source, and filter actions
          </div>
        )}
        {error && (
          <div className="automations-error" role="alert" data-testid="automations-error">
            ⚠️ {error}
          </div>
        )}

        <section className="card" data-testid="automation-list">
          <div className="automations-card-header">
            <h2 className="automations-card-title">Configured Automations</h2>
            <span className="automations-count">{automationCount(automations.length)}</span>
          </div>
          {loading ? (
            <p className="automations-empty">Loading automations...</p>
          ) : automations.length === 0 ? (
            <div className="automations-empty">
              <Workflow size={32} aria-hidden="true" />
              <p className="automations-empty-title">No automations configured</p>
              <p>Chain multiple actions into sequenced workflows</p>
              <button type="button" className="btn btn-primary" onClick={openNew}>
                Create Your First Automation
              </button>
            </div>
          ) : (
            <ul className="automations-rows">
              {automations.map((a) => (
                <AutomationRow key={a.id} automation={a} />
              ))}
            </ul>
          )}
        </section>

        {editorOpen && <AutomationEditor />}
      </div>
    </automationsScreenStore.Provider>
  );
}

function AutomationRow({ automation: a }: { automation: Automation }) {
  const { toggle, run, remove, openEdit } = automationsScreenStore.useApi().getState();
  const first = a.steps[0] ? actionInfo(a.steps[0].action_type) : null;
  const Icon = first?.icon ?? Workflow;
  const color = first?.color ?? '#8b5cf6';
  const shown = a.steps.slice(0, 3);
  return (
    <li className={a.enabled ? 'automations-row' : 'automations-row off'} data-automation={a.name}>
      <span className="automations-icon" style={{ color, background: `${color}26` }}>
        <Icon size={18} aria-hidden="true" />
      </span>
      <div className="automations-row-text">
        <div className="automations-row-name">
          {a.name}
          <span className="automations-badge">{stepCount(a.steps.length)}</span>
          {a.hotkey && <span className="automations-badge automations-hotkey">{a.hotkey}</span>}
        </div>
        <div className="automations-row-line">
          {shown.map((step, i) => (
            <span key={step.id} className="automations-chain">
              {i > 0 && <ArrowRight size={12} aria-hidden="true" />}
              {actionInfo(step.action_type).label}
            </span>
          ))}
          {a.steps.length > 3 && <span>+{a.steps.length - 3} more</span>}
        </div>
      </div>
      <div className="automations-row-actions">
        <input
          type="checkbox"
          role="switch"
          aria-label={`${a.name} on`}
          checked={a.enabled}
          onChange={(e) => void toggle(a.id, e.target.checked)}
        />
        <button type="button" className="btn btn-icon" aria-label="Run" onClick={() => void run(a.id)}>
          <Play size={14} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-icon" aria-label="Edit" onClick={() => openEdit(a)}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button type="button" className="btn btn-icon" aria-label="Delete" onClick={() => void remove(a.id)}>
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}
