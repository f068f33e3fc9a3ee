// What the Task List screen shows of the records, and the order a drop in the project list asks for.
import type { OverlayTheme, Project, Task } from '../../api/tasks';

/** The swatches a new project's colour is chosen from, in their order (the first and seventh are alike). */
export const PROJECT_COLORS = ['#6b7280', '#9ca3af', '#78716c', '#71717a', '#737373', '#64748b', '#6b7280', '#525252'] as const;

export const OVERLAY_THEMES: readonly { value: OverlayTheme; label: string }[] = [
  { value: 'dark', label: 'Dark' },
  { value: 'beige', label: 'Beige' },
  { value: 'starry', label: 'Starry Night' },
  { value: 'ocean', label: 'Ocean' },
  { value: 'forest', label: 'Forest' },
];

/** How long "Copied!" stands in place of "Copy". */
export const COPIED_MS = 2000;

/** The sidebar's rows: every project, or those not archived. */
export const listedProjects = (projects: Project[], showArchived: boolean): Project[] =>
  showArchived ? projects : projects.filter((p) => !p.archived);

/** The rows of a project's task list: every task, or those not completed. */
export const listedTasks = (tasks: Task[], showCompleted: boolean): Task[] =>
  showCompleted ? tasks : tasks.filter((t) => !t.completed);

/** Completed and all tasks, and the share done in percent (0 without tasks). */
export function progressOf(project: Project): { done: number; total: number; percent: number } {
  const total = project.tasks.length;
  const done = project.tasks.filter((t) => t.completed).length;
  return { done, total, percent: total === 0 ? 0 : (done / total) * 100 };
}

/**
 * The project ids a drop of `draggedId` on `targetId` asks for: the listed rows with the dragged
 * one moved to the target's index, then the archived projects the list hides, in their order.
 * Null when either row is not listed.
 */
export function dropOrder(projects: Project[], showArchived: boolean, draggedId: string, targetId: string): string[] | null {
  const listed = listedProjects(projects, showArchived);
  const from = listed.findIndex((p) => p.id === draggedId);
  const to = listed.findIndex((p) => p.id === targetId);
  if (from < 0 || to < 0) return null;
  const moved = [...listed];
  const [dragged] = moved.splice(from, 1);
  moved.splice(to, 0, dragged);
  const hidden = showArchived ? [] : projects.filter((p) => p.archived);
  return [...moved, ...hidden].map((p) => p.id);
}
