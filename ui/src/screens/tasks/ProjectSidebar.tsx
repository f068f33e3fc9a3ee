// The sidebar: the projects with their progress, dragged to reorder, the new-project form, and the
// overlay's address for OBS.
import { useState } from 'react';
import { Check, ChevronRight, Copy, Plus } from 'lucide-react';
import type { Project } from '../../api/tasks';
import { useCopy } from '../OverlayAddress';
import { COPIED_MS, PROJECT_COLORS, listedProjects, progressOf } from './rules';
import { taskListStore } from './store';

export function ProgressBar({ percent, color }: { percent: number; color: string }) {
  return (
    <div className="tasks-bar" role="progressbar" aria-valuenow={Math.round(percent)} aria-valuemin={0} aria-valuemax={100}>
      <div className="tasks-bar-fill" style={{ width: `${percent}%`, background: color }} />
    </div>
  );
}

// `swatch` is the index of the chosen colour: two swatches share one.
function NewProjectForm({ swatch, onSwatch, onClose }: { swatch: number; onSwatch(i: number): void; onClose(): void }) {
  const [name, setName] = useState('');
  const createProject = taskListStore.use((s) => s.createProject);
  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    if (await createProject(trimmed, PROJECT_COLORS[swatch])) {
      setName('');
      onClose();
    }
  };
  return (
    <div className="tasks-new-project" onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <input
        autoFocus
        placeholder="Project name..."
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && void create()}
      />
      <div className="tasks-swatches">
        {PROJECT_COLORS.map((c, i) => (
          <button
            key={i}
            type="button"
            className={`tasks-swatch${i === swatch ? ' chosen' : ''}`}
            style={{ background: c }}
            aria-label={`Colour ${c}`}
            aria-pressed={i === swatch}
            onClick={() => onSwatch(i)}
          />
        ))}
      </div>
      <div className="tasks-form-buttons">
        <button type="button" className="btn btn-primary" onClick={() => void create()}>
          Create
        </button>
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function ProjectRow({
  project,
  dragging,
  onDrag,
}: {
  project: Project;
  dragging: string | null;
  onDrag(id: string | null): void;
}) {
  const selectedId = taskListStore.use((s) => s.selectedId);
  const { select, dropProject } = taskListStore.useApi().getState();
  const { done, total, percent } = progressOf(project);
  const selected = project.id === selectedId;
  const classes = ['tasks-project'];
  if (selected) classes.push('selected');
  if (project.archived) classes.push('archived');
  if (dragging === project.id) classes.push('dragged');
  else if (dragging !== null) classes.push('drop-target');
  return (
    <li
      className={classes.join(' ')}
      data-project-id={project.id}
      draggable
      onDragStart={() => onDrag(project.id)}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        onDrag(null);
        if (dragging !== null && dragging !== project.id) void dropProject(dragging, project.id);
      }}
      onDragEnd={() => onDrag(null)}
    >
      <button
        type="button"
        className="tasks-project-button"
        aria-current={selected || undefined}
        onClick={() => void select(project.id)}
      >
        <span className="tasks-dot" style={{ background: project.color }} />
        <span className="tasks-project-name">{project.name}</span>
        <span className="tasks-project-count">
          {done}/{total}
        </span>
        {selected && <ChevronRight size={14} aria-hidden="true" />}
      </button>
      <ProgressBar percent={percent} color={project.color} />
    </li>
  );
}

function OverlayBox() {
  const url = taskListStore.use((s) => s.overlayUrl);
  const { copied, copy } = useCopy(url, COPIED_MS);
  return (
    <div className="tasks-overlay-box">
      <h3>OBS Overlay</h3>
      <div className="tasks-overlay-url">
        <code title={url}>{url}</code>
        <button type="button" className="btn" onClick={() => void copy()}>
          {copied ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
          {copied ? 'Copied!' : 'Copy'}
        </button>
      </div>
    </div>
  );
}

export default function ProjectSidebar() {
  const projects = taskListStore.use((s) => s.data.projects);
  const showArchived = taskListStore.use((s) => s.settings?.show_archived_projects ?? false);
  const [formOpen, setFormOpen] = useState(false);
  // The colour stays chosen for the next project of this visit.
  const [swatch, setSwatch] = useState(0);
  const [dragging, setDragging] = useState<string | null>(null);
  const rows = listedProjects(projects, showArchived);
  const noneActive = projects.every((p) => p.archived);
  return (
    <aside className="card tasks-sidebar">
      <div className="tasks-sidebar-head">
        <h2>Projects</h2>
        <button
          type="button"
          className="btn btn-icon"
          title="New Project"
          aria-label="New Project"
          onClick={() => setFormOpen(true)}
        >
          <Plus size={16} />
        </button>
      </div>
      {formOpen && <NewProjectForm swatch={swatch} onSwatch={setSwatch} onClose={() => setFormOpen(false)} />}
      <ul className="tasks-projects">
        {rows.map((p) => (
          <ProjectRow key={p.id} project={p} dragging={dragging} onDrag={setDragging} />
        ))}
      </ul>
      {noneActive && !formOpen && (
        <div className="tasks-empty">
          <p>No projects yet</p>
          <button type="button" className="btn btn-primary" onClick={() => setFormOpen(true)}>
            <Plus size={14} />
            Create Project
          </button>
        </div>
      )}
      <OverlayBox />
    </aside>
  );
}
