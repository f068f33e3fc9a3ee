// "Model Manager": the installed and the available models, installing with its progress,
// uninstalling, and the model folder with its free space, its change and the move that follows.
import { Trash2, X } from 'lucide-react';
import type { ModelInfo } from '../../api/speech';
import { formatBytes, modelManagerStore, moveOfferText } from './modelManager';

function ModelName({ model }: { model: ModelInfo }) {
  return (
    <div className="row-text">
      <div className="row-name">
        {model.name}
        {model.recommended_for !== null && <span className="whisper-recommended"> ★ Recommended</span>}
      </div>
      <div className="row-description">{model.size_label}</div>
    </div>
  );
}

function DownloadProgressBlock() {
  const progress = modelManagerStore.use((s) => s.progress);
  return (
    <div className="whisper-progress" data-testid="download-progress">
      {progress && <div className="row-description">Downloading from {progress.source_url.replace('https://', '')}</div>}
      <div className="whisper-bar">
        <div className="whisper-bar-fill" style={{ width: `${progress ? Math.max(progress.percent, 1) : 0}%` }} />
      </div>
      <div className="whisper-progress-line row-description">
        <span>
          {progress ? `${formatBytes(progress.progress_bytes)} / ${formatBytes(progress.total_bytes)}` : 'Starting download...'}
        </span>
        <span>{(progress?.percent ?? 0).toFixed(1)}%</span>
      </div>
    </div>
  );
}

function FolderBlock() {
  const folderText = modelManagerStore.use((s) => s.folderText);
  const folder = modelManagerStore.use((s) => s.folder);
  const folderError = modelManagerStore.use((s) => s.folderError);
  const offer = modelManagerStore.use((s) => s.offer);
  const moving = modelManagerStore.use((s) => s.moving);
  const { reveal, changeFolder, move, dismissOffer } = modelManagerStore.useApi().getState();
  return (
    <>
      <div className="whisper-folder" data-testid="model-folder">
        <div className="row-text">
          <code className="whisper-path">{folderText}</code>
          {folder?.is_custom && <span className="badge">CUSTOM</span>}
          {folder && folder.total_bytes > 0 && <span className="row-description"> {formatBytes(folder.free_bytes)} free</span>}
        </div>
        <button type="button" className="btn" onClick={() => void reveal()}>
          Reveal
        </button>
        <button type="button" className="btn" onClick={() => void changeFolder()}>
          Change…
        </button>
      </div>
      {folderError && <div className="row-error">{folderError}</div>}
      {moving ? (
        <div className="whisper-notice" data-testid="move-progress">
          Moving models… {moving.current}/{moving.total}
        </div>
      ) : (
        offer && (
          <div className="whisper-notice" data-testid="move-offer">
            <span>{moveOfferText(offer.count)}</span>
            <button type="button" className="btn btn-primary" onClick={() => void move()}>
              Move
            </button>
            <button type="button" className="btn" onClick={dismissOffer}>
              Dismiss
            </button>
          </div>
        )
      )}
    </>
  );
}

export default function ModelManagerDialog() {
  const models = modelManagerStore.use((s) => s.models);
  const downloading = modelManagerStore.use((s) => s.downloading);
  const downloadError = modelManagerStore.use((s) => s.downloadError);
  const retryId = modelManagerStore.use((s) => s.retryId);
  const deleted = modelManagerStore.use((s) => s.deleted);
  const { install, retry, clearDownloadError, uninstall, clearDeleted, closeDialog } = modelManagerStore.useApi().getState();
  const installed = models.filter((m) => m.downloaded);
  const available = models.filter((m) => !m.downloaded);
  return (
    <div className="dialog-backdrop">
      <div className="card dialog whisper-dialog" role="dialog" aria-label="Model Manager">
        <div className="whisper-dialog-head">
          <div>
            <h2>Model Manager</h2>
            <p className="row-description">Download and manage speech recognition models</p>
          </div>
          <button type="button" className="btn btn-icon" aria-label="Close" onClick={closeDialog}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        {downloadError && (
          <div className="whisper-notice whisper-error" data-testid="download-error">
            <span>{downloadError}</span>
            {retryId && (
              <button type="button" className="btn" onClick={() => void retry()}>
                Retry
              </button>
            )}
            <button type="button" className="btn btn-icon" aria-label="Dismiss" onClick={clearDownloadError}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        )}
        {deleted && (
          <div className="whisper-notice" data-testid="deleted-notice">
            <div>
              <div>{deleted.name} has been removed</div>
              <div className="row-description">Deleted: {deleted.path}</div>
            </div>
            <button type="button" className="btn btn-icon" aria-label="Dismiss" onClick={clearDeleted}>
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        )}
        {installed.length > 0 && (
          <section data-section="installed">
            <h3 className="whisper-section">Installed ({installed.length})</h3>
            {installed.map((m) => (
              <div key={m.id} className="settings-row whisper-model" data-model={m.id}>
                <ModelName model={m} />
                <span className="whisper-installed">Installed</span>
                <button type="button" className="btn btn-icon" title="Uninstall model" onClick={() => void uninstall(m)}>
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </div>
            ))}
          </section>
        )}
        <section data-section="available">
          <h3 className="whisper-section">Available ({available.length})</h3>
          {available.map((m) => (
            <div key={m.id} className="whisper-model" data-model={m.id}>
              <div className="settings-row">
                <ModelName model={m} />
                {downloading === m.id ? (
                  <span className="row-description">Downloading…</span>
                ) : (
                  <button
                    type="button"
                    className="btn btn-primary"
                    disabled={downloading !== null}
                    onClick={() => void install(m.id)}
                  >
                    Install
                  </button>
                )}
              </div>
              {downloading === m.id && <DownloadProgressBlock />}
            </div>
          ))}
          {available.length === 0 && <p className="row-description">All models are installed</p>}
        </section>
        <FolderBlock />
        <div className="dialog-buttons">
          <button type="button" className="btn btn-primary" onClick={closeDialog}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
