// The queue table: pending entries under their heading with approve and remove, then the upcoming
// ones, which can be dragged onto another upcoming row. Played entries are not listed.
import { useEffect, useState } from 'react';
import { Check, X } from 'lucide-react';
import type { VideoEntry } from '../../api/watch';
import { groups, thumbnailUrl } from './rules';
import { watchStore } from './store';

// The thumbnail, the title (the identifier without one) and the submitter.
function VideoCells({ entry }: { entry: VideoEntry }) {
  return (
    <>
      <td>
        <img className="watch-thumb" src={thumbnailUrl(entry.video_id)} alt="" width={48} height={36} />
      </td>
      <td className="watch-video">
        <span className="watch-title">{entry.title ?? entry.video_id}</span>
      </td>
      <td>@{entry.submitted_by}</td>
    </>
  );
}

function RemoveButton({ onRemove }: { onRemove(): void }) {
  return (
    <button type="button" className="btn btn-icon" aria-label="Remove" onClick={onRemove}>
      <X size={14} aria-hidden="true" />
    </button>
  );
}

const NO_ENTRIES: VideoEntry[] = [];

export default function QueueTable() {
  const queue = watchStore.use((s) => s.queue?.queue ?? NO_ENTRIES);
  const { approve, remove, drop } = watchStore.useApi().getState();
  const { pending, upcoming } = groups(queue);
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);

  // A release anywhere ends the drag; over another row it moves the entry there.
  useEffect(() => {
    if (dragged === null) return;
    const onUp = () => {
      void drop(dragged, target);
      setDragged(null);
      setTarget(null);
    };
    const noSelection = (e: Event) => e.preventDefault();
    window.addEventListener('mouseup', onUp);
    document.addEventListener('selectstart', noSelection);
    return () => {
      window.removeEventListener('mouseup', onUp);
      document.removeEventListener('selectstart', noSelection);
    };
  }, [dragged, target, drop]);

  if (pending.length === 0 && upcoming.length === 0) {
    return <p className="watch-empty">Queue is empty. Add a YouTube URL above!</p>;
  }
  return (
    <table className="watch-table">
      <thead>
        <tr>
          <th>#</th>
          <th aria-label="Thumbnail" />
          <th>Video</th>
          <th>Submitted By</th>
          <th aria-label="Actions" />
        </tr>
      </thead>
      <tbody>
        {pending.length > 0 && (
          <tr className="watch-group">
            <td colSpan={5}>⏳ Pending Approval</td>
          </tr>
        )}
        {pending.map((entry, i) => (
          <tr key={entry.id} className="watch-row pending" data-video-id={entry.id}>
            <td>{i + 1}</td>
            <VideoCells entry={entry} />
            <td className="watch-actions">
              <button type="button" className="btn btn-icon" aria-label="Approve" onClick={() => void approve(entry.id)}>
                <Check size={14} aria-hidden="true" />
              </button>
              <RemoveButton onRemove={() => void remove(entry.id)} />
            </td>
          </tr>
        ))}
        {upcoming.map((entry, i) => (
          <tr
            key={entry.id}
            className={`watch-row upcoming${dragged === entry.id ? ' dragged' : ''}${
              dragged !== null && target === entry.id && dragged !== entry.id ? ' drop-target' : ''
            }`}
            data-video-id={entry.id}
            onMouseDown={(e) => {
              if ((e.target as HTMLElement).closest('button')) return;
              setDragged(entry.id);
              setTarget(null);
            }}
            onMouseEnter={() => dragged !== null && setTarget(entry.id)}
          >
            <td>
              <span className="watch-handle" aria-hidden="true">
                ⋮⋮
              </span>{' '}
              {i + 1}
            </td>
            <VideoCells entry={entry} />
            <td className="watch-actions">
              <RemoveButton onRemove={() => void remove(entry.id)} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
