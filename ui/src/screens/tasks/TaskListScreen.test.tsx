import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Project, Task, TaskData, TaskListSettings } from '../../api/tasks';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: TaskListScreen } = await import('./TaskListScreen');

const task = (id: string, completed = false): Task => ({
  id,
  title: `Task ${id}`,
  completed,
  created_at: '2026-01-01T00:00:00+00:00',
  completed_at: completed ? '2026-01-02T00:00:00+00:00' : null,
});
const project = (id: string, change: Partial<Project> = {}): Project => ({
  id,
  name: `Project ${id}`,
  description: null,
  color: '#6b7280',
  tasks: [],
  created_at: '2026-01-01T00:00:00+00:00',
  archived: false,
  ...change,
});
const defaults: TaskListSettings = {
  show_completed_tasks: true,
  show_archived_projects: false,
  overlay_theme: 'dark',
  overlay_show_quick_tasks: true,
  overlay_max_projects: 5,
  overlay_selected_project_id: null,
  overlay_opacity: 0.85,
};

let data: TaskData;
let settings: TaskListSettings;
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  data = { projects: [], quick_tasks: [] };
  settings = { ...defaults };
  backend.answer({
    get_task_data: () => structuredClone(data),
    get_task_settings: () => ({ ...settings }),
    get_task_overlay_url: () => 'http://localhost:9876/tasks',
    save_task_settings: (args) => {
      settings = (args as { settings: TaskListSettings }).settings;
      return null;
    },
    create_project: (args) => {
      const { name, color } = args as { name: string; color: string };
      const made = project('new', { name, color });
      data.projects.push(made);
      return made;
    },
    reorder_projects: () => null,
    toggle_task: () => null,
    update_task: () => {
      throw 'Failed to write tasks: No space left on device';
    },
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function open() {
  render(<TaskListScreen />);
  await settle();
}
const listed = () => Array.from(document.querySelectorAll('.tasks-project')).map((row) => row.getAttribute('data-project-id'));
const row = (id: string) => document.querySelector(`[data-project-id="${id}"]`) as HTMLElement;

it('selects the first project on opening, archived or not, without storing it; a click stores it', async () => {
  data.projects = [project('a', { archived: true, tasks: [task('1', true), task('2')] }), project('b', { tasks: [task('3')] })];
  await open();
  expect(listed()).toEqual(['b']);
  expect(screen.getByRole('heading', { name: 'Project a' })).toBeTruthy();
  expect(screen.getByText('1 of 2 completed')).toBeTruthy();
  expect(screen.getByTitle('Unarchive')).toBeTruthy();
  expect(callsOf('save_task_settings')).toEqual([]);

  fireEvent.click(within(row('b')).getByText('Project b'));
  await settle();
  expect(callsOf('save_task_settings')).toEqual([{ settings: { ...defaults, overlay_selected_project_id: 'b' } }]);
  expect(screen.getByRole('heading', { name: 'Project b' })).toBeTruthy();
  expect(within(row('b')).getByText('0/1')).toBeTruthy();
  expect(row('b').className).toContain('selected');
});

it('sends a drop with the hidden archived projects last, and ignores a drop on the dragged row itself', async () => {
  data.projects = [project('a'), project('x', { archived: true }), project('b'), project('c')];
  await open();
  fireEvent.dragStart(row('a'));
  expect(row('a').className).toContain('dragged');
  expect(row('b').className).toContain('drop-target');
  fireEvent.drop(row('a'));
  expect(callsOf('reorder_projects')).toEqual([]);

  fireEvent.dragStart(row('c'));
  fireEvent.drop(row('a'));
  await settle();
  expect(callsOf('reorder_projects')).toEqual([{ projectIds: ['c', 'a', 'b', 'x'] }]);
  expect(row('a').className).not.toContain('drop-target');
});

it('lists only open tasks when completed ones are hidden, without the empty note when all are done', async () => {
  settings.show_completed_tasks = false;
  data.projects = [project('a', { tasks: [task('1', true), task('2', true)] })];
  await open();
  expect(document.querySelectorAll('.tasks-task')).toHaveLength(0);
  expect(screen.queryByText('No tasks yet')).toBeNull();
  expect(screen.getByText('2 of 2 completed')).toBeTruthy();
});

it('creates a project from the trimmed name and selects it; an empty name sends nothing', async () => {
  await open();
  expect(screen.getByText('No projects yet')).toBeTruthy();
  fireEvent.click(screen.getByText('Create Project'));
  const name = screen.getByPlaceholderText('Project name...');
  fireEvent.change(name, { target: { value: '   ' } });
  fireEvent.click(screen.getByText('Create'));
  fireEvent.click(screen.getByLabelText('Colour #78716c'));
  fireEvent.change(name, { target: { value: '  Launch  ' } });
  fireEvent.keyDown(name, { key: 'Enter' });
  await settle();
  expect(callsOf('create_project')).toEqual([{ name: 'Launch', color: '#78716c', description: null }]);
  expect(screen.queryByPlaceholderText('Project name...')).toBeNull();
  expect(screen.getByRole('heading', { name: 'Launch' })).toBeTruthy();
  expect(screen.getByText('No tasks yet')).toBeTruthy();
  // The colour stays chosen for the next one.
  fireEvent.click(screen.getByLabelText('New Project'));
  expect(screen.getByLabelText('Colour #78716c').getAttribute('aria-pressed')).toBe('true');
  expect(screen.getAllByLabelText('Colour #6b7280').map((s) => s.getAttribute('aria-pressed'))).toEqual(['false', 'false']);
  fireEvent.keyDown(screen.getByPlaceholderText('Project name...'), { key: 'Escape' });
  expect(screen.queryByPlaceholderText('Project name...')).toBeNull();
});

it('keeps a rename open when it is empty or fails, and reports the failure without a reload', async () => {
  data.projects = [project('a', { tasks: [task('1')] })];
  await open();
  fireEvent.click(screen.getByLabelText('Rename'));
  const field = screen.getByLabelText('Task title') as HTMLInputElement;
  expect(field.value).toBe('Task 1');
  fireEvent.change(field, { target: { value: '  ' } });
  fireEvent.keyDown(field, { key: 'Enter' });
  expect(callsOf('update_task')).toEqual([]);

  const loads = callsOf('get_task_data').length;
  fireEvent.change(field, { target: { value: ' Mic check ' } });
  fireEvent.keyDown(field, { key: 'Enter' });
  await settle();
  expect(callsOf('update_task')).toEqual([{ projectId: 'a', taskId: '1', title: 'Mic check' }]);
  expect(console.error).toHaveBeenCalledWith('Failed to update task:', 'Failed to write tasks: No space left on device');
  expect(screen.getByLabelText('Task title')).toBeTruthy();
  expect(callsOf('get_task_data')).toHaveLength(loads);

  fireEvent.click(screen.getByLabelText('Mark as done'));
  await settle();
  expect(callsOf('toggle_task')).toEqual([{ projectId: 'a', taskId: '1' }]);
  expect(callsOf('get_task_data')).toHaveLength(loads + 1);
});

it('edits the settings copy in the dialog and stores it on save; a failed save keeps the dialog open', async () => {
  settings.overlay_opacity = 0;
  await open();
  fireEvent.click(screen.getByLabelText('Settings'));
  const dialog = screen.getByRole('dialog', { name: 'Settings' });
  const slider = within(dialog).getByRole('slider') as HTMLInputElement;
  expect(slider.value).toBe('0');
  expect(within(dialog).getByText('0%')).toBeTruthy();

  fireEvent.change(slider, { target: { value: '42' } });
  fireEvent.click(within(dialog).getByText('Starry Night'));
  fireEvent.click(within(dialog).getByLabelText('Show archived projects'));
  backend.handlers.save_task_settings = () => {
    throw 'Failed to write settings: Read-only file system';
  };
  fireEvent.click(within(dialog).getByText('Save Changes'));
  await settle();
  expect(console.error).toHaveBeenCalledWith('Failed to save settings:', 'Failed to write settings: Read-only file system');
  expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();

  backend.handlers.save_task_settings = () => null;
  fireEvent.click(within(dialog).getByText('Save Changes'));
  await settle();
  expect(callsOf('save_task_settings').slice(-1)[0]).toEqual({
    settings: { ...defaults, overlay_opacity: 0.42, overlay_theme: 'starry', show_archived_projects: true },
  });
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('opens focus mode and copies the overlay address', async () => {
  const writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  await open();
  fireEvent.click(screen.getByText('Focus'));
  expect(backend.bridge.emit).toHaveBeenCalledWith('focus-mode-toggle');
  expect(screen.getByText('http://localhost:9876/tasks')).toBeTruthy();
  fireEvent.click(screen.getByText('Copy'));
  await settle();
  expect(writeText).toHaveBeenCalledWith('http://localhost:9876/tasks');
  expect(screen.getByText('Copied!')).toBeTruthy();
  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.getByText('Copy')).toBeTruthy();
});
