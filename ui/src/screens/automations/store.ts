import * as api from '../../api/automations';
import type { Automation, AutomationStep, AutomationsConfig, StepActionType, StepConfig } from '../../api/automations';
import * as obs from '../../api/obs';
import type { SourceFilter } from '../../api/obs';
import { errorText } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { automationFromDraft, draftOf, moveStep, newStep, type EditorDraft } from './rules';

// What the Automations screen holds while it is shown: the automations, what OBS offers to choose
// from, and the editor. Read afresh at each visit; nothing refreshes by itself.

export interface EditorState extends EditorDraft {
  /** The automation being edited; null for a new one. */
  editing: Automation | null;
  page: 1 | 2;
  /** The id of the step whose form is open. */
  expanded: string | null;
  dragFrom: number | null;
  dropAt: number | null;
}

export interface AutomationsScreenState {
  automations: Automation[];
  loading: boolean;
  /** The banner's text; empty for none. It stays until the screen is left. */
  error: string;
  scenes: string[];
  inputs: string[];
  /** The filters of each source asked for, by source name. */
  filters: Record<string, SourceFilter[]>;
  editor: EditorState | null;

  /** The list and the hotkeys' registration, each on its own; whether OBS is there is the OBS store's. */
  open(): Promise<void>;
  /** The scenes and inputs, once OBS is found connected. */
  loadObsLists(): Promise<void>;
  loadFilters(sourceName: string): Promise<void>;
  /** A hotkey's announcement: runs the automation; a failure only goes to the console. */
  runFromHotkey(automationId: string): Promise<void>;
  run(automationId: string): Promise<void>;
  toggle(automationId: string, enabled: boolean): Promise<void>;
  remove(automationId: string): Promise<void>;

  openNew(): void;
  openEdit(automation: Automation): void;
  closeEditor(): void;
  setPage(page: 1 | 2): void;
  setName(name: string): void;
  setHotkey(hotkey: string): void;
  addStep(type: StepActionType): void;
  removeStep(stepId: string): void;
  expand(stepId: string): void;
  /** Merges the change into the step's config. */
  editStep(stepId: string, change: (config: StepConfig) => StepConfig): void;
  startDrag(index: number): void;
  dragOver(drop: number): void;
  endDrag(): void;
  save(): Promise<void>;
}

const emptyEditor = (): EditorState => ({
  editing: null,
  page: 1,
  steps: [],
  name: '',
  hotkey: '',
  expanded: null,
  dragFrom: null,
  dropAt: null,
});

export const automationsScreenStore = defineScreenStore<AutomationsScreenState>((set, get) => {
  const fail = (e: unknown) => set({ error: errorText(e) });
  const editor = (change: Partial<EditorState> | ((e: EditorState) => Partial<EditorState>)) =>
    set((s) => (s.editor ? { editor: { ...s.editor, ...(typeof change === 'function' ? change(s.editor) : change) } } : {}));
  const takeList = (config: AutomationsConfig) => set({ automations: config.automations });
  const steps = (f: (steps: AutomationStep[]) => AutomationStep[]) => editor((e) => ({ steps: f(e.steps) }));

  // The chord follows the automation: grabbed while it is on and has one, else dropped.
  const followHotkey = (a: Pick<Automation, 'id' | 'enabled' | 'hotkey'>) =>
    a.enabled && a.hotkey ? api.registerAutomationShortcut(a.id, a.hotkey) : api.unregisterAutomationShortcut(a.id);

  return {
    automations: [],
    loading: true,
    error: '',
    scenes: [],
    inputs: [],
    filters: {},
    editor: null,

    async open() {
      const list = api
        .getAutomations()
        .then(takeList)
        .catch((e) => {
          console.error('Failed to load automations:', e);
          fail(e);
        })
        .finally(() => set({ loading: false }));
      api.syncAutomationShortcuts().catch((e) => console.error('Failed to sync automation shortcuts:', e));
      await list;
    },

    async loadObsLists() {
      const scenes = obs
        .getScenes()
        .then((list) => set({ scenes: list.map((s) => s.name) }))
        .catch((e) => console.error('Failed to load scenes:', e));
      const inputs = obs
        .getInputs()
        .then((inputs) => set({ inputs }))
        .catch(() => set({ inputs: [] }));
      await Promise.all([scenes, inputs]);
    },

    async loadFilters(sourceName) {
      if (!sourceName || get().filters[sourceName]) return;
      try {
        const list = await obs.getSourceFilters(sourceName);
        set((s) => ({ filters: { ...s.filters, [sourceName]: list } }));
      } catch (e) {
        console.error('Failed to load filters:', e);
      }
    },

    async runFromHotkey(automationId) {
      console.log('[Automations] Hotkey triggered for:', automationId);
      try {
        await api.runAutomation(automationId);
      } catch (e) {
        console.error('[Automations] Failed to run automation:', e);
      }
    },

    async run(automationId) {
      try {
        await api.runAutomation(automationId);
        console.log('Automation triggered successfully');
      } catch (e) {
        fail(e);
      }
    },

    async toggle(automationId, enabled) {
      try {
        const config = await api.toggleAutomation(automationId, enabled);
        takeList(config);
        const toggled = config.automations.find((a) => a.id === automationId);
        if (toggled?.hotkey) await followHotkey({ ...toggled, enabled });
      } catch (e) {
        fail(e);
      }
    },

    async remove(automationId) {
      try {
        takeList(await api.deleteAutomation(automationId));
      } catch (e) {
        fail(e);
        return;
      }
      // A deleted automation's chord would otherwise stay grabbed, announcing an id that no longer runs.
      api.unregisterAutomationShortcut(automationId).catch((e) => console.error('Failed to unregister shortcut:', e));
    },

    openNew: () => set({ editor: emptyEditor() }),
    openEdit: (automation) => set({ editor: { ...emptyEditor(), editing: automation, ...draftOf(automation) } }),
    closeEditor: () => set({ editor: null }),
    setPage: (page) => editor({ page }),
    setName: (name) => editor({ name }),
    setHotkey: (hotkey) => editor({ hotkey }),

    addStep(type) {
      const step = newStep(type, crypto.randomUUID());
      editor((e) => ({ steps: [...e.steps, step], expanded: step.id }));
    },
    removeStep(stepId) {
      editor((e) => ({ steps: e.steps.filter((s) => s.id !== stepId), expanded: e.expanded === stepId ? null : e.expanded }));
    },
    expand: (stepId) => editor((e) => ({ expanded: e.expanded === stepId ? null : stepId })),
    editStep: (stepId, change) => steps((list) => list.map((s) => (s.id === stepId ? { ...s, config: change(s.config) } : s))),

    startDrag: (index) => editor({ dragFrom: index, dropAt: null }),
    dragOver: (drop) => editor({ dropAt: drop }),
    endDrag() {
      editor((e) => ({
        steps: e.dragFrom !== null && e.dropAt !== null ? moveStep(e.steps, e.dragFrom, e.dropAt) : e.steps,
        dragFrom: null,
        dropAt: null,
      }));
    },

    async save() {
      const e = get().editor;
      if (!e) return;
      const automation = automationFromDraft(e, e.editing, () => crypto.randomUUID());
      try {
        takeList(await api.saveAutomation(automation));
        await followHotkey(automation);
      } catch (err) {
        fail(err);
        return;
      }
      get().closeEditor();
    },
  };
});
