import { useEffect, useState } from 'react';
import { Check, ChevronRight, Plus, Trash2 } from 'lucide-react';
import * as api from '../api/tasks';
import { getFocusModeHotkey } from '../api/settings';
import { HOTKEY_FALLBACK, hotkeyText } from './hotkeyText';
import './focus.css';

const SWATCHES = ['#C07B4A', '#7C9A92', '#8B7355', '#A67C52', '#6B8E8E', '#B88B8B', '#8E8B7A', '#9B8B7A'];

// Failures of the task commands here only reach the console: the overlay is for working, not
// for reading errors.
async function attempt<T>(what: string, fn: () => Promise<T>): Promise<T | undefined> {
  try {
    return await fn();
  } catch (err) {
    console.error(what, err);
    return undefined;
  }
}

function done(project: api.Project): number {
  return project.tasks.filter((t) => t.completed).length;
}

function share(project: api.Project): number {
  return project.tasks.length ? (done(project) / project.tasks.length) * 100 : 0;
}

// The hotkey text is asked for once per page life; every opening reuses it.
let hotkeyAsked: Promise<string> | null = null;
function focusHotkey(): Promise<string> {
  hotkeyAsked ??= getFocusModeHotkey().then(
    (hotkey) => hotkeyText(hotkey, navigator.platform),
    () => HOTKEY_FALLBACK,
  );
  return hotkeyAsked;
}

// What the focus overlay holds: the unarchived projects on the left, the selected project's tasks
// on the right. It stays mounted while the page lives, so its selections survive a close.
export default function FocusTasks({ open, onExit }: { open: boolean; onExit(): void }) {
  const [data, setData] = useState<api.TaskData | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [hotkey, setHotkey] = useState(HOTKEY_FALLBACK);
  const [formOpen, setFormOpen] = useState(false);
  const [projectName, setProjectName] = useState('');
  const [color, setColor] = useState(SWATCHES[0]);
  const [taskTitle, setTaskTitle] = useState('');

  useEffect(() => {
    let live = true;
    void focusHotkey().then((text) => live && setHotkey(text));
    return () => {
      live = false;
    };
  }, []);

  const reload = async (): Promise<api.TaskData | undefined> => {
    const loaded = await attempt('Failed to load tasks:', api.getTaskData);
    if (loaded) setData(loaded);
    return loaded;
  };

  useEffect(() => {
    if (!open) return;
    void reload().then((loaded) => {
      if (loaded?.projects.length) setSelectedId((id) => id ?? loaded.projects[0].id);
    });
  }, [open]);

  const projects = data?.projects ?? [];
  const unarchived = projects.filter((p) => !p.archived);
  const selected = projects.find((p) => p.id === selectedId) ?? null;

  const createProject = async () => {
    const name = projectName.trim();
    if (!name) return;
    const made = await attempt('Failed to create project:', () => api.createProject(name, color));
    if (!made) return;
    setProjectName('');
    setFormOpen(false);
    setSelectedId(made.id);
    await reload();
  };

  const deleteProject = async (id: string) => {
    await attempt('Failed to delete project:', () => api.deleteProject(id));
    if (selectedId === id) setSelectedId(null);
    await reload();
  };

  const addTask = async () => {
    const title = taskTitle.trim();
    if (!title || !selected) return;
    await attempt('Failed to add task:', () => api.addTaskToProject(selected.id, title));
    setTaskTitle('');
    await reload();
  };

  const onTask = async (what: string, fn: () => Promise<unknown>) => {
    await attempt(what, fn);
    await reload();
  };

  return (
    <div className="focus-tasks">
      <aside className="focus-sidebar">
        <div className="focus-sidebar-head">
          <h1>Focus Mode</h1>
          <button type="button" className="focus-button" onClick={onExit}>
            Exit
          </button>
        </div>
        <div className="focus-projects-head">
          <h2>Projects</h2>
          <button type="button" className="focus-icon-button" aria-label="New project" onClick={() => setFormOpen(true)}>
            <Plus size={16} aria-hidden="true" />
          </button>
        </div>
        {formOpen && (
          <div className="focus-new-project">
            <input
              autoFocus
              placeholder="Project name..."
              value={projectName}
              onChange={(e) => setProjectName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void createProject();
                if (e.key === 'Escape') setFormOpen(false);
              }}
            />
            <div className="focus-swatches">
              {SWATCHES.map((swatch) => (
                <button
                  key={swatch}
                  type="button"
                  aria-label={swatch}
                  aria-pressed={swatch === color}
                  className="focus-swatch"
                  style={{ background: swatch }}
                  onClick={() => setColor(swatch)}
                />
              ))}
            </div>
            <div className="focus-form-buttons">
              <button type="button" className="focus-button primary" onClick={() => void createProject()}>
                Create
              </button>
              <button type="button" className="focus-button" onClick={() => setFormOpen(false)}>
                Cancel
              </button>
            </div>
          </div>
        )}
        <ul className="focus-project-list">
          {unarchived.map((project) => (
            <li key={project.id}>
              <button
                type="button"
                className={`focus-project${project.id === selectedId ? ' selected' : ''}`}
                onClick={() => setSelectedId(project.id)}
              >
                <span className="focus-dot" style={{ background: project.color }} />
                <span className="focus-project-body">
                  <span className="focus-project-name">{project.name}</span>
                  <span className="focus-bar thin">
                    <span style={{ width: `${share(project)}%`, background: project.color }} />
                  </span>
                </span>
                <span className="focus-count">
                  {done(project)}/{project.tasks.length}
                </span>
                {project.id === selectedId && <ChevronRight size={14} aria-hidden="true" />}
              </button>
            </li>
          ))}
        </ul>
        {unarchived.length === 0 && !formOpen && (
          <div className="focus-empty">
            <p>No projects yet</p>
            <button type="button" className="focus-button primary" onClick={() => setFormOpen(true)}>
              Create Project
            </button>
          </div>
        )}
        <p className="focus-footer">Press {hotkey} to toggle</p>
      </aside>
      <main className="focus-main">
        {selected ? (
          <>
            <div className="focus-project-title">
              <span className="focus-dot large" style={{ background: selected.color }} />
              <h2>{selected.name}</h2>
              <button
                type="button"
                className="focus-icon-button"
                aria-label="Delete project"
                onClick={() => void deleteProject(selected.id)}
              >
                <Trash2 size={16} aria-hidden="true" />
              </button>
            </div>
            <div className="focus-bar">
              <span style={{ width: `${share(selected)}%`, background: selected.color }} />
            </div>
            <p className="focus-progress">
              {done(selected)} of {selected.tasks.length} completed
            </p>
            <div className="focus-add-task">
              <input
                placeholder="Add a new task..."
                value={taskTitle}
                onChange={(e) => setTaskTitle(e.target.value)}
                onKeyDown={(e) => e.key === 'Enter' && void addTask()}
              />
              <button type="button" className="focus-button primary" onClick={() => void addTask()}>
                Add Task
              </button>
            </div>
            {selected.tasks.length === 0 ? (
              <div className="focus-empty">
                <p>No tasks yet</p>
                <p>Add your first task above to get started</p>
              </div>
            ) : (
              <ul className="focus-task-list">
                {selected.tasks.map((task) => (
                  <li key={task.id} className={task.completed ? 'completed' : undefined}>
                    <button
                      type="button"
                      className="focus-toggle"
                      aria-label={task.completed ? 'Mark as not done' : 'Mark as done'}
                      onClick={() => void onTask('Failed to toggle task:', () => api.toggleTask(selected.id, task.id))}
                    >
                      {task.completed && <Check size={12} aria-hidden="true" />}
                    </button>
                    <span className="focus-task-title">{task.title}</span>
                    <button
                      type="button"
                      className="focus-icon-button"
                      aria-label="Delete task"
                      onClick={() => void onTask('Failed to delete task:', () => api.deleteTask(selected.id, task.id))}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </>
        ) : (
          <div className="focus-empty">
            <p>Select a Project</p>
            <p>Choose a project from the left to view its tasks</p>
          </div>
        )}
      </main>
    </div>
  );
}
