// The selected project: its header with progress, the new-task field, and its tasks, each toggled,
// renamed in place or deleted.
import { useRef, useState } from 'react';
import { Archive, ArchiveRestore, Check, FolderOpen, ListTodo, Pencil, Trash2 } from 'lucide-react';
import type { Project, Task } from '../../api/tasks';
import { ProgressBar } from './ProjectSidebar';
import { listedTasks, progressOf } from './rules';
import { taskListStore } from './store';

function RenameField({ task, onDone }: { task: Task; onDone(): void }) {
  const [text, setText] = useState(task.title);
  const renameTask = taskListStore.use((s) => s.renameTask);
  // Enter and the blur that may follow it send one rename.
  const sending = useRef(false);
  // Empty text sends nothing and leaves the field open.
  const commit = async () => {
    const trimmed = text.trim();
    if (!trimmed || sending.current) return;
    sending.current = true;
    const renamed = await renameTask(task.id, trimmed);
    sending.current = false;
    if (renamed) onDone();
  };
  return (
    <input
      className="tasks-rename"
      autoFocus
      aria-label="Task title"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => void commit()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') void commit();
        if (e.key === 'Escape') onDone();
      }}
    />
  );
}

function TaskRow({ task, editing, onEdit }: { task: Task; editing: boolean; onEdit(id: string | null): void }) {
  const { toggleTask, deleteTask } = taskListStore.useApi().getState();
  return (
    <li className={`tasks-task${task.completed ? ' completed' : ''}`} data-task-id={task.id}>
      <button
        type="button"
        className="tasks-toggle"
        aria-label={task.completed ? 'Mark as not done' : 'Mark as done'}
        aria-pressed={task.completed}
        onClick={() => void toggleTask(task.id)}
      >
        {task.completed && <Check size={12} aria-hidden="true" />}
      </button>
      {editing ? <RenameField task={task} onDone={() => onEdit(null)} /> : <span className="tasks-task-title">{task.title}</span>}
      <button type="button" className="btn btn-icon" title="Rename" aria-label="Rename" onClick={() => onEdit(task.id)}>
        <Pencil size={14} />
      </button>
      <button
        type="button"
        className="btn btn-icon"
        title="Delete task"
        aria-label="Delete task"
        onClick={() => void deleteTask(task.id)}
      >
        <Trash2 size={14} />
      </button>
    </li>
  );
}

function SelectedProject({ project }: { project: Project }) {
  const showCompleted = taskListStore.use((s) => s.settings?.show_completed_tasks ?? true);
  const { archiveProject, deleteProject, addTask } = taskListStore.useApi().getState();
  const [title, setTitle] = useState('');
  const [editing, setEditing] = useState<string | null>(null);
  const { done, total, percent } = progressOf(project);
  const add = async () => {
    const trimmed = title.trim();
    if (trimmed && (await addTask(trimmed))) setTitle('');
  };
  const rows = listedTasks(project.tasks, showCompleted);
  return (
    <section className="card tasks-main">
      <header className="tasks-main-head">
        <span className="tasks-dot" style={{ background: project.color }} />
        <h2>{project.name}</h2>
        <button
          type="button"
          className="btn btn-icon"
          title={project.archived ? 'Unarchive' : 'Archive'}
          aria-label={project.archived ? 'Unarchive' : 'Archive'}
          onClick={() => void archiveProject(project)}
        >
          {project.archived ? <ArchiveRestore size={16} /> : <Archive size={16} />}
        </button>
        <button
          type="button"
          className="btn btn-icon"
          title="Delete project"
          aria-label="Delete project"
          onClick={() => void deleteProject(project.id)}
        >
          <Trash2 size={16} />
        </button>
      </header>
      <ProgressBar percent={percent} color={project.color} />
      <p className="tasks-count">
        {done} of {total} completed
      </p>
      <div className="tasks-add">
        <input
          placeholder="Add a new task..."
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void add()}
        />
        <button type="button" className="btn btn-primary" onClick={() => void add()}>
          Add
        </button>
      </div>
      {total === 0 ? (
        <div className="tasks-empty">
          <ListTodo size={40} aria-hidden="true" />
          <p>No tasks yet</p>
          <small>Add your first task above to get started</small>
        </div>
      ) : (
        <ul className="tasks-tasks">
          {rows.map((t) => (
            <TaskRow key={t.id} task={t} editing={editing === t.id} onEdit={setEditing} />
          ))}
        </ul>
      )}
    </section>
  );
}

export default function ProjectTasks() {
  const project = taskListStore.use((s) => s.data.projects.find((p) => p.id === s.selectedId) ?? null);
  if (!project) {
    return (
      <section className="card tasks-main tasks-empty">
        <FolderOpen size={48} aria-hidden="true" />
        <p>Select a Project</p>
        <small>Choose a project from the left to view its tasks</small>
      </section>
    );
  }
  return <SelectedProject key={project.id} project={project} />;
}
