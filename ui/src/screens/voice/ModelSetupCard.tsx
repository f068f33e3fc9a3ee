// "Download a Model to Get Started": shown while no catalogue model is downloaded.
import '../settings/whisper.css';
import { recommendedModel } from './rules';
import { voiceScreenStore } from './store';

const mb = (bytes: number) => (bytes / 1_000_000).toFixed(0);

export default function ModelSetupCard() {
  const models = voiceScreenStore.use((s) => s.models);
  const cpuOnly = voiceScreenStore.use((s) => s.backend === 'CPU');
  const downloading = voiceScreenStore.use((s) => s.downloading);
  const progress = voiceScreenStore.use((s) => s.progress);
  const error = voiceScreenStore.use((s) => s.modelError);
  const { downloadRecommended } = voiceScreenStore.useApi().getState();
  if (models.length === 0 || models.some((m) => m.downloaded)) return null;
  const label = recommendedModel(cpuOnly).label;
  const percent = progress?.percent ?? 0;
  return (
    <section className="card voice-card voice-setup" data-card="Download a Model to Get Started">
      <h2 className="voice-card-title">Download a Model to Get Started</h2>
      <p className="voice-line">
        We recommend <strong>{label}</strong>
        {cpuOnly ? ' — fast on CPU' : ' for the best experience'}
      </p>
      {downloading ? (
        <div className="voice-download" data-testid="voice-download">
          <div className="voice-download-head">
            <span>Downloading {downloading}…</span>
            <span>{progress ? `${percent.toFixed(0)}%` : 'Starting…'}</span>
          </div>
          <div className="whisper-bar">
            <div className="whisper-bar-fill" style={{ width: `${Math.max(percent, 2)}%` }} />
          </div>
          {progress && progress.total_bytes > 0 && (
            <div className="voice-line">
              {mb(progress.progress_bytes)} MB / {mb(progress.total_bytes)} MB
            </div>
          )}
        </div>
      ) : (
        <>
          <button
            type="button"
            className="btn btn-primary"
            data-testid="download-recommended"
            onClick={() => void downloadRecommended()}
          >
            Download Recommended Model — {label}
          </button>
          {error && <p className="voice-error">{error}</p>}
          <p className="voice-line">
            Or manage all models in <strong>Settings → Whisper Models</strong>
          </p>
        </>
      )}
    </section>
  );
}
