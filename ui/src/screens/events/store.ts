import * as automations from '../../api/automations';
import * as hooksApi from '../../api/eventHooks';
import type { EventHook, EventHooksConfig } from '../../api/eventHooks';
import * as obs from '../../api/obs';
import type { Scene, SourceFilter } from '../../api/obs';
import { errorText } from '../../stores/messageStore';
import { useOBSStore } from '../../stores/obsStore';
import { defineScreenStore } from '../../stores/screenStore';
import { formFromHook, hookFromForm, newHookForm, type HookForm } from './rules';

// What the Event Hooks screen holds while it is shown: the hooks, what OBS and the automations
// file offer to choose from, and the editor. Read afresh at each visit; nothing refreshes by itself.

/** How long "Tested!" stays after a test succeeded. */
export const TESTED_MS = 1000;

export interface EventHooksScreenState {
  hooks: EventHook[];
  /** Until the first list has arrived. */
  loading: boolean;
  /** The banner's text; empty for none. */
  error: string;
  /** The hook whose button reads "Tested!". */
  testingId: string | null;
  scenes: Scene[];
  inputs: string[];
  filters: SourceFilter[];
  filtersLoading: boolean;
  automations: Pick<automations.Automation, 'id' | 'name' | 'enabled'>[];
  editorOpen: boolean;
  /** The hook being edited; null for a new one. */
  editing: EventHook | null;
  form: HookForm;

  /** The hooks and the automations, each on its own; whether OBS is there is the OBS store's. */
  open(): Promise<void>;
  /** The scenes and inputs, once OBS is found connected. */
  loadObsLists(): Promise<void>;
  /** The filters of the chosen source, or none without a source or OBS. */
  loadFilters(sourceName: string): Promise<void>;
  openNew(): void;
  openEdit(hook: EventHook): void;
  closeEditor(): void;
  setForm(change: Partial<HookForm>): void;
  save(): Promise<void>;
  toggle(hookId: string, enabled: boolean): Promise<void>;
  remove(hookId: string): Promise<void>;
  test(hookId: string): Promise<void>;
}

export const eventHooksScreenStore = defineScreenStore<EventHooksScreenState>((set, get) => {
  // A change of the file answers with the whole list; a failure goes to the banner.
  const change = async (what: string, call: () => Promise<EventHooksConfig>): Promise<boolean> => {
    try {
      set({ hooks: (await call()).hooks });
      return true;
    } catch (e) {
      console.error(`Failed to ${what} hook:`, e);
      set({ error: errorText(e) });
      return false;
    }
  };

  return {
    hooks: [],
    loading: true,
    error: '',
    testingId: null,
    scenes: [],
    inputs: [],
    filters: [],
    filtersLoading: false,
    automations: [],
    editorOpen: false,
    editing: null,
    form: newHookForm(),

    async open() {
      const loadHooks = hooksApi
        .getEventHooks()
        .then((config) => set({ hooks: config.hooks }))
        .catch((e) => {
          console.error('Failed to load hooks:', e);
          set({ error: errorText(e) });
        })
        .finally(() => set({ loading: false }));
      const loadAutomations = automations
        .getAutomations()
        .then((config) => set({ automations: config.automations }))
        .catch((e) => console.error('Failed to load automations:', e));
      await Promise.all([loadHooks, loadAutomations]);
    },

    async loadObsLists() {
      const scenes = obs
        .getScenes()
        .then((list) => set({ scenes: list }))
        .catch((e) => console.error('Failed to load scenes:', e));
      const inputs = obs
        .getInputs()
        .then((list) => set({ inputs: list }))
        .catch((e) => {
          console.error('Failed to load sources:', e);
          set({ inputs: [] });
        });
      await Promise.all([scenes, inputs]);
    },

    async loadFilters(sourceName) {
      if (!sourceName || !useOBSStore.getState().connected) {
        set({ filters: [], filtersLoading: false });
        return;
      }
      set({ filtersLoading: true });
      let filters: SourceFilter[] = [];
      try {
        filters = await obs.getSourceFilters(sourceName);
      } catch (e) {
        console.error('Failed to load filters:', e);
      }
      // An answer for a source typed over since is not this source's.
      if (get().form.sourceName === sourceName) set({ filters, filtersLoading: false });
    },

    openNew: () => set({ editorOpen: true, editing: null, form: newHookForm() }),
    openEdit: (hook) => set({ editorOpen: true, editing: hook, form: formFromHook(hook) }),
    closeEditor: () => set({ editorOpen: false, editing: null }),
    setForm: (change) => set((s) => ({ form: { ...s.form, ...change } })),

    async save() {
      const { form, editing } = get();
      const hook = hookFromForm(form, editing, () => crypto.randomUUID());
      if (await change('save', () => hooksApi.saveEventHook(hook))) get().closeEditor();
    },

    async toggle(hookId, enabled) {
      await change('toggle', () => hooksApi.toggleEventHook(hookId, enabled));
    },

    async remove(hookId) {
      await change('delete', () => hooksApi.deleteEventHook(hookId));
    },

    async test(hookId) {
      set({ testingId: hookId, error: '' });
      try {
        await hooksApi.testEventHook(hookId);
        setTimeout(() => {
          if (get().testingId === hookId) set({ testingId: null });
        }, TESTED_MS);
      } catch (e) {
        console.error('Failed to test hook:', e);
        set({ testingId: null, error: `Test failed: ${errorText(e)}` });
      }
    },
  };
});
