// The streamer's projects with their tasks ("tasks.json"), the quick tasks, and the settings of
// the Task List screen and the tasks overlay ("task_settings.json").
import { invoke } from '../bridge';

export interface Task {
  id: string;
  title: string;
  completed: boolean;
  /** RFC 3339, UTC. */
  created_at: string;
  /** The last switch to done; null while not done. */
  completed_at: string | null;
}

export interface Project {
  id: string;
  name: string;
  description: string | null;
  /** A CSS colour. */
  color: string;
  /** In display order. */
  tasks: Task[];
  created_at: string;
  archived: boolean;
}

export interface TaskData {
  projects: Project[];
  quick_tasks: Task[];
}

export type OverlayTheme = 'dark' | 'beige' | 'starry' | 'ocean' | 'forest';

export interface TaskListSettings {
  show_completed_tasks: boolean;
  show_archived_projects: boolean;
  overlay_theme: OverlayTheme;
  overlay_show_quick_tasks: boolean;
  overlay_max_projects: number;
  /** The project the overlay shows; null: the first one not archived. */
  overlay_selected_project_id: string | null;
  /** Of the overlay's card, 0 to 1. */
  overlay_opacity: number;
}

export const getTaskData = () => invoke('get_task_data');
export const getTaskSettings = () => invoke('get_task_settings');
export const getTaskOverlayUrl = () => invoke('get_task_overlay_url');
export const saveTaskSettings = (settings: TaskListSettings) => invoke('save_task_settings', { settings });
export const createProject = (name: string, color: string) => invoke('create_project', { name, color, description: null });
export const deleteProject = (projectId: string) => invoke('delete_project', { projectId });
export const archiveProject = (projectId: string, archived: boolean) => invoke('archive_project', { projectId, archived });
export const reorderProjects = (projectIds: string[]) => invoke('reorder_projects', { projectIds });
export const addTaskToProject = (projectId: string, title: string) => invoke('add_task_to_project', { projectId, title });
export const toggleTask = (projectId: string, taskId: string) => invoke('toggle_task', { projectId, taskId });
export const updateTask = (projectId: string, taskId: string, title: string) =>
  invoke('update_task', { projectId, taskId, title });
export const deleteTask = (projectId: string, taskId: string) => invoke('delete_task', { projectId, taskId });
