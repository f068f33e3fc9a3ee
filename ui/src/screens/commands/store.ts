import * as api from '../../api/chatCommands';
import type { ChatCommand, ChatCommandFields } from '../../api/chatCommands';
import { defineScreenStore } from '../../stores/screenStore';
import { withMark } from './rules';

// What the Chat Commands screen holds while it is open: the list as last read, the banner's error,
// and the two dialogs. Nothing is kept between visits and nothing polls: the list is read when the
// screen opens and after each change it makes.

export const EMPTY_FORM: ChatCommandFields = {
  trigger: '',
  response: '',
  description: '',
  cooldownSeconds: 5,
  userCooldownSeconds: 30,
};

export interface ChatCommandsState {
  commands: ChatCommand[];
  loading: boolean;
  error: string | null;
  addOpen: boolean;
  form: ChatCommandFields;
  /** A copy of the record the Edit Command dialog shows. */
  editing: ChatCommand | null;

  load(): Promise<void>;
  clearError(): void;
  setAddOpen(open: boolean): void;
  setForm(change: Partial<ChatCommandFields>): void;
  create(): Promise<void>;
  startEdit(command: ChatCommand): void;
  setEditing(change: Partial<ChatCommand>): void;
  cancelEdit(): void;
  saveEdit(): Promise<void>;
  toggle(command: ChatCommand): Promise<void>;
  remove(command: ChatCommand): Promise<void>;
}

const fieldsOf = (c: ChatCommand): ChatCommandFields => ({
  trigger: c.trigger,
  response: c.response,
  description: c.description,
  cooldownSeconds: c.cooldown_seconds,
  userCooldownSeconds: c.user_cooldown_seconds,
});

const textOf = (err: unknown) => (err instanceof Error ? err.message : String(err));

export const chatCommandsStore = defineScreenStore<ChatCommandsState>((set, get) => {
  // Logs the failure and shows it after the screen's prefix.
  const failed = (what: string, err: unknown) => {
    console.error(`Failed to ${what}:`, err);
    set({ error: `Failed to ${what}: ${textOf(err)}` });
  };

  return {
    commands: [],
    loading: true,
    error: null,
    addOpen: false,
    form: EMPTY_FORM,
    editing: null,

    async load() {
      set({ loading: true });
      try {
        set({ commands: await api.getChatCommands(), error: null });
      } catch (err) {
        console.error('Failed to load commands:', err);
        set({ error: 'Failed to load commands', commands: [] });
      } finally {
        set({ loading: false });
      }
    },
    clearError: () => set({ error: null }),
    setAddOpen: (addOpen) => set({ addOpen }),
    setForm: (change) => set((s) => ({ form: { ...s.form, ...change } })),

    async create() {
      const { form } = get();
      if (!form.trigger || !form.response) {
        set({ error: 'Trigger and response are required' });
        return;
      }
      try {
        await api.addChatCommand({ ...form, trigger: withMark(form.trigger) });
      } catch (err) {
        failed('add command', err);
        return;
      }
      await get().load();
      set({ addOpen: false, form: EMPTY_FORM });
    },

    startEdit: (command) => set({ editing: { ...command } }),
    setEditing: (change) => set((s) => (s.editing ? { editing: { ...s.editing, ...change } } : {})),
    cancelEdit: () => set({ editing: null }),

    async saveEdit() {
      const { editing } = get();
      if (!editing) return;
      try {
        await api.updateChatCommand(editing.id, fieldsOf(editing), editing.enabled);
      } catch (err) {
        failed('update command', err);
        return;
      }
      await get().load();
      set({ editing: null });
    },

    async toggle(command) {
      try {
        await api.updateChatCommand(command.id, fieldsOf(command), !command.enabled);
      } catch (err) {
        failed('toggle command', err);
        return;
      }
      await get().load();
    },

    async remove(command) {
      if (!window.confirm('Are you sure you want to delete this command?')) return;
      try {
        await api.deleteChatCommand(command.id);
      } catch (err) {
        failed('delete command', err);
        return;
      }
      await get().load();
    },
  };
});
