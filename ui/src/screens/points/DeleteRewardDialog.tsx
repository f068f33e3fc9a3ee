import { pointsScreenStore } from './store';

export default function DeleteRewardDialog() {
  const deleting = pointsScreenStore.use((s) => s.deleting);
  const { askDelete, confirmDelete } = pointsScreenStore.useApi().getState();
  if (!deleting) return null;
  return (
    <div className="dialog-backdrop" onClick={() => askDelete(null)}>
      <div className="card dialog points-dialog" role="dialog" aria-label="Delete Reward?" onClick={(e) => e.stopPropagation()}>
        <h2 className="points-card-title">Delete Reward?</h2>
        <p>This will permanently delete this reward from Twitch. This action cannot be undone.</p>
        <div className="dialog-buttons">
          <button type="button" className="btn" onClick={() => askDelete(null)}>
            Cancel
          </button>
          <button type="button" className="btn btn-danger" onClick={() => void confirmDelete()}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
