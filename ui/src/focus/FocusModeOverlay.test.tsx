import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project, TaskData } from '../api/tasks';
import { hotkeyText } from './hotkeyText';

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend());
vi.mock('../bridge', () => backend.bridge);

const { default: FocusModeOverlay } = await import('./FocusModeOverlay');

const project = (id: string, change: Partial<Project> = {}): Project => ({
  id,
  name: `Project ${id}`,
  description: null,
  color: '#7C9A92',
  tasks: [],
  created_at: '2026-01-01T00:00:00+00:00',
  archived: false,
  ...change,
});

let data: TaskData;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  data = { projects: [], quick_tasks: [] };
  backend.answer({
    get_task_data: () => structuredClone(data),
    get_focus_mode_hotkey: () => 'Command+Shift+T',
    create_project: (args) => {
      const { name, color } = args as { name: string; color: string };
      const made = project('new', { name, color });
      data.projects.push(made);
      return made;
    },
    add_task_to_project: () => null,
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the hotkey text', () => {
  it.each([
    ['MacIntel', 'Command+Shift+T', 'Cmd+Shift+T'],
    ['MacIntel', 'Option+Command+F', 'Opt+Cmd+F'],
    ['Linux x86_64', 'Command+Shift+T', 'Win+Shift+T'],
    ['Linux x86_64', 'Control+Option+F', 'Ctrl+Alt+F'],
  ])('on %s, %s shows as %s', (platform, hotkey, shown) => {
    expect(hotkeyText(hotkey, platform)).toBe(shown);
  });
});

describe('the focus overlay', () => {
  const open = async (onClose = vi.fn()) => {
    const view = render(<FocusModeOverlay open={false} onClose={onClose} />);
    view.rerender(<FocusModeOverlay open onClose={onClose} />);
    await settle();
    return { ...view, onClose };
  };

  it('with projects only in the archive, lists none but shows the first one’s tasks', async () => {
    data.projects = [
      project('a', {
        archived: true,
        tasks: [{ id: 't', title: 'Archived work', completed: true, created_at: '', completed_at: '' }],
      }),
    ];
    await open();
    expect(screen.getByText('No projects yet')).toBeTruthy();
    expect(screen.getByText('Archived work')).toBeTruthy();
    expect(screen.getByText('1 of 1 completed')).toBeTruthy();
    expect(screen.getByText(/^Press .* to toggle$/).textContent).toBe('Press Win+Shift+T to toggle');
  });

  it('creates a project from a trimmed name, selects it and adds a task to it', async () => {
    await open();
    expect(screen.getByText('Select a Project')).toBeTruthy();
    fireEvent.click(screen.getByText('Create Project'));
    fireEvent.click(screen.getByLabelText('#6B8E8E'));
    fireEvent.change(screen.getByPlaceholderText('Project name...'), { target: { value: '  Launch  ' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Project name...'), { key: 'Enter' });
    await settle();
    expect(backend.callsOf('create_project')).toEqual([{ name: 'Launch', color: '#6B8E8E', description: null }]);
    expect(screen.getByRole('heading', { name: 'Launch' })).toBeTruthy();
    expect(screen.getByText('No tasks yet')).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText('Add a new task...'), { target: { value: '   ' } });
    fireEvent.click(screen.getByText('Add Task'));
    fireEvent.change(screen.getByPlaceholderText('Add a new task...'), { target: { value: 'Edit the VOD' } });
    fireEvent.click(screen.getByText('Add Task'));
    await settle();
    expect(backend.callsOf('add_task_to_project')).toEqual([{ projectId: 'new', title: 'Edit the VOD' }]);
  });

  it('Escape in the new-project field closes the form and focus mode; closed, Escape does nothing', async () => {
    const { rerender, onClose } = await open();
    fireEvent.click(screen.getByLabelText('New project'));
    fireEvent.keyDown(screen.getByPlaceholderText('Project name...'), { key: 'Escape' });
    expect(screen.queryByPlaceholderText('Project name...')).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender(<FocusModeOverlay open={false} onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
