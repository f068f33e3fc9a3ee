// The "Whisper Model" card: how many models are downloaded, the download that runs, and the way
// into the Model Manager.
import { usePolling } from '../../hooks/usePolling';
import { DOWNLOAD_POLL_MS, useOpened } from '../speechModels';
import Card from './Card';
import ModelManagerDialog from './ModelManagerDialog';
import { modelManagerStore } from './modelManager';
import './whisper.css';

function WhisperCardBody() {
  const models = modelManagerStore.use((s) => s.models);
  const downloading = modelManagerStore.use((s) => s.downloading);
  const error = modelManagerStore.use((s) => s.downloadError);
  const dialogOpen = modelManagerStore.use((s) => s.dialogOpen);
  const { open, openDialog, pollProgress } = modelManagerStore.useApi().getState();

  useOpened(open);
  usePolling(pollProgress, DOWNLOAD_POLL_MS, { active: downloading !== null });

  const downloaded = models.filter((m) => m.downloaded).length;
  const downloadName = models.find((m) => m.id === downloading)?.name ?? downloading;
  return (
    <Card title="Whisper Model">
      <span className="badge whisper-badge" data-testid="whisper-badge">
        {models.length === 0 ? 'Loading...' : `${downloaded} of ${models.length} downloaded`}
      </span>
      <p className="row-description">Speech-to-text models for dictation, voice commands, and live subtitles</p>
      <div className="settings-row">
        <div className="row-text">
          <div className="row-name">Manage Downloads</div>
          <div className="row-description">Download or remove Whisper models</div>
        </div>
        <button type="button" className="btn" data-testid="manage-models" onClick={openDialog}>
          Manage
        </button>
      </div>
      {downloading && (
        <div className="whisper-downloading" data-testid="card-download">
          <div>Downloading {downloadName}…</div>
          <div className="row-description">This may take a few minutes</div>
          <div className="whisper-bar whisper-bar-moving" role="progressbar" aria-label="Download" />
        </div>
      )}
      {error && <div className="row-error">{error}</div>}
      <p className="whisper-tip">
        💡 <strong>Distil Medium EN</strong> (~750 MB) is the recommended model — best balance of speed and accuracy for both
        dictation and subtitles.
      </p>
      {dialogOpen && <ModelManagerDialog />}
    </Card>
  );
}

export default function WhisperCard() {
  const store = modelManagerStore.useNew();
  return (
    <modelManagerStore.Provider value={store}>
      <WhisperCardBody />
    </modelManagerStore.Provider>
  );
}
