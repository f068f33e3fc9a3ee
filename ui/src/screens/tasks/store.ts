import * as api from '../../api/tasks';
import type { Project, TaskData, TaskListSettings } from '../../api/tasks';
import { reportFailure } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { dropOrder } from './rules';

// What the Task List screen holds while it is open: copies of the projects, the settings and the
// overlay's address, all read afresh on every load, and the selected project. The selection is
// the screen's own; it reaches the overlay's settings only when the streamer clicks a project.
// A load follows every change of the selection and every successful change of the projects; a
// failed command changes nothing here.

export interface TaskListState {
  data: TaskData;
  /** None until the first load brought them: the settings dialog waits for them. */
  settings: TaskListSettings | null;
  overlayUrl: string;
  selectedId: string | null;

  load(): Promise<void>;
  /** A click on a project: selects it and has the overlay show it. */
  select(projectId: string): Promise<void>;
  /** True once made: the form may close. */
  createProject(name: string, color: string): Promise<boolean>;
  deleteProject(projectId: string): Promise<void>;
  archiveProject(project: Project): Promise<void>;
  /** A drop of one project's row on another's. */
  dropProject(draggedId: string, targetId: string): Promise<void>;
  addTask(title: string): Promise<boolean>;
  toggleTask(taskId: string): Promise<void>;
  deleteTask(taskId: string): Promise<void>;
  renameTask(taskId: string, title: string): Promise<boolean>;
  /** Changes the screen's copy of the settings only. */
  setSettings(change: Partial<TaskListSettings>): void;
  /** True once stored. */
  saveSettings(): Promise<boolean>;
}

export const taskListStore = defineScreenStore<TaskListState>((set, get) => {
  // Only the newest load lands: an older one finishing late would bring back what changed since.
  let loads = 0;

  // Runs a change, then loads; its failure is reported under `prefix`. False when it failed.
  const change = async (prefix: string, run: () => Promise<unknown>, after?: () => void): Promise<boolean> => {
    try {
      await run();
    } catch (err) {
      reportFailure(prefix, err);
      return false;
    }
    after?.();
    await get().load();
    return true;
  };

  const withSelected = (fn: (projectId: string) => Promise<unknown>) => {
    const { selectedId } = get();
    return selectedId === null ? Promise.resolve() : fn(selectedId);
  };

  return {
    data: { projects: [], quick_tasks: [] },
    settings: null,
    overlayUrl: '',
    selectedId: null,

    async load() {
      const turn = ++loads;
      try {
        const [data, settings, overlayUrl] = await Promise.all([
          api.getTaskData(),
          api.getTaskSettings(),
          api.getTaskOverlayUrl(),
        ]);
        if (turn !== loads) return;
        const { selectedId } = get();
        set({
          data,
          settings,
          overlayUrl,
          selectedId: selectedId === null && data.projects.length > 0 ? data.projects[0].id : selectedId,
        });
      } catch (err) {
        reportFailure('Failed to load task data:', err);
      }
    },

    async select(projectId) {
      const { settings, selectedId } = get();
      const next = settings && { ...settings, overlay_selected_project_id: projectId };
      set({ selectedId: projectId, ...(next && { settings: next }) });
      if (next) {
        try {
          await api.saveTaskSettings(next);
        } catch (err) {
          reportFailure('Failed to save selected project:', err);
        }
      }
      if (projectId !== selectedId) await get().load();
    },

    async createProject(name, color) {
      let made: Project | null = null;
      return change(
        'Failed to create project:',
        async () => (made = await api.createProject(name, color)),
        () => set({ selectedId: made!.id }),
      );
    },

    async deleteProject(projectId) {
      await change(
        'Failed to delete project:',
        () => api.deleteProject(projectId),
        () => get().selectedId === projectId && set({ selectedId: null }),
      );
    },

    async archiveProject(project) {
      await change('Failed to archive project:', () => api.archiveProject(project.id, !project.archived));
    },

    async dropProject(draggedId, targetId) {
      const { data, settings } = get();
      const ids = dropOrder(data.projects, settings?.show_archived_projects ?? false, draggedId, targetId);
      if (ids) await change('Failed to reorder projects:', () => api.reorderProjects(ids));
    },

    addTask: (title) =>
      withSelected((id) => change('Failed to add task:', () => api.addTaskToProject(id, title))).then((ok) => ok === true),

    async toggleTask(taskId) {
      await withSelected((id) => change('Failed to toggle task:', () => api.toggleTask(id, taskId)));
    },

    async deleteTask(taskId) {
      await withSelected((id) => change('Failed to delete task:', () => api.deleteTask(id, taskId)));
    },

    renameTask: (taskId, title) =>
      withSelected((id) => change('Failed to update task:', () => api.updateTask(id, taskId, title))).then((ok) => ok === true),

    setSettings(patch) {
      const { settings } = get();
      if (settings) set({ settings: { ...settings, ...patch } });
    },

    async saveSettings() {
      const { settings } = get();
      if (!settings) return false;
      try {
        await api.saveTaskSettings(settings);
        return true;
      } catch (err) {
        reportFailure('Failed to save settings:', err);
        return false;
      }
    },
  };
});
