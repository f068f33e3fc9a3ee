// The stream cards of the OBS screen: Go Live and Record with their timecodes and the replay
// buffer block, and the stream settings with the bitrate advice.
import type { ReactNode } from 'react';
import { recommendedBitrate, resolutionText, roundedFps, shortTimecode, type DivedeStatus, type OBSOutputSettings } from './streamInfo';

export function Hint({ children }: { children: ReactNode }) {
  return (
    <span className="obs-hint" tabIndex={0}>
      <span className="obs-hint-mark" aria-hidden="true">
        ?
      </span>
      <span className="obs-hint-body" role="tooltip">
        {children}
      </span>
    </span>
  );
}

export interface ReplayBlockState {
  active: boolean;
  saving: boolean;
  savedName: string | null;
  creatingClip: boolean;
  clipMessage: string | null;
}

interface ControlsProps {
  isDivedeing: boolean;
  isRecording: boolean;
  status: DivedeStatus | null;
  replay: ReplayBlockState;
  onToggleDivede(): void;
  onToggleRecording(): void;
  onToggleReplay(): void;
  onSaveReplay(): void;
  onTwitchClip(): void;
}

export function DivedeControlsCard(p: ControlsProps) {
  const { status, replay } = p;
  const showLive = p.isDivedeing && !!status?.divede_timecode;
  const showRec = p.isRecording && !!status?.record_timecode;
  return (
    <section className="card obs-card" data-testid="divede-controls">
      <h2 className="obs-card-title">Divede Controls</h2>
      <div className="obs-controls-row">
        <button
          type="button"
          data-testid="go-live"
          className={p.isDivedeing ? 'obs-button danger' : 'obs-button primary'}
          onClick={p.onToggleDivede}
        >
          {p.isDivedeing ? 'Stop Divede' : 'Go Live'}
        </button>
        <button
          type="button"
          data-testid="record"
          className={p.isRecording ? 'obs-button danger' : 'obs-button'}
          onClick={p.onToggleRecording}
        >
          {p.isRecording ? 'Stop Rec' : 'Record'}
        </button>
      </div>

      {status && (p.isDivedeing || p.isRecording) && (showLive || showRec) && (
        <div className="obs-timecodes" data-testid="timecodes">
          {showLive && (
            <div className="obs-timecode">
              <div className="obs-timecode-label">
                <span className="obs-live-dot" /> LIVE
              </div>
              <div style={{ fontSize: 32 }}>{shortTimecode(status.divede_timecode!)}</div>
            </div>
          )}
          {showRec && (
            <div className="obs-timecode">
              <div className="obs-timecode-label">REC</div>
              <div style={{ fontSize: p.isDivedeing ? 20 : 32 }}>{shortTimecode(status.record_timecode!)}</div>
            </div>
          )}
        </div>
      )}

      <div className="obs-replay" data-testid="replay-block">
        <div className="obs-replay-header">
          <h3>
            Replay Buffer{' '}
            <span className={replay.active ? 'obs-badge on' : 'obs-badge'} data-testid="replay-badge">
              {replay.active ? 'Recording' : 'Off'}
            </span>
            <Hint>Duration set in OBS: Settings → Output → Replay Buffer</Hint>
          </h3>
          <button type="button" className="obs-button small" data-testid="replay-toggle" onClick={p.onToggleReplay}>
            {replay.active ? 'Stop' : 'Start'}
          </button>
        </div>
        <p className="obs-replay-line">
          {replay.active
            ? '✓ Continuously saving. Hit "Local" below to save a clip!'
            : 'Enable to save clips retroactively from OBS.'}
        </p>
        <div className="obs-clip-title">Create Clip</div>
        <div className="obs-clip-buttons">
          <button
            type="button"
            className="obs-button"
            data-testid="clip-local"
            disabled={!replay.active || replay.saving}
            title={replay.active ? 'Save last few minutes from OBS' : 'Enable Replay Buffer first'}
            onClick={p.onSaveReplay}
          >
            <span>{replay.saving ? 'Saving...' : 'Local'}</span>
            <small>{replay.active ? 'OBS Buffer' : 'Buffer Off'}</small>
          </button>
          <button
            type="button"
            className="obs-button"
            data-testid="clip-twitch"
            disabled={replay.creatingClip}
            title="Create a 30-second clip on Twitch"
            onClick={p.onTwitchClip}
          >
            <span>{replay.creatingClip ? 'Creating...' : 'Twitch'}</span>
            <small>~30 seconds</small>
          </button>
        </div>
        {replay.savedName !== null && (
          <p className="obs-clip-saved" data-testid="clip-saved">
            ✓ Clip saved: {replay.savedName}
          </p>
        )}
        {replay.clipMessage && (
          <p className="obs-clip-message" data-testid="clip-message">
            {replay.clipMessage}
          </p>
        )}
      </div>
    </section>
  );
}

export function DivedeSettingsCard({ settings }: { settings: OBSOutputSettings | null }) {
  return (
    <section className="card obs-card" data-testid="divede-settings">
      <h2 className="obs-card-title">Divede Settings</h2>
      <div className="obs-figures">
        <div>
          <div className="obs-figure-label">Resolution</div>
          <div className="obs-figure" data-testid="resolution">
            {resolutionText(settings)}
          </div>
        </div>
        <div>
          <div className="obs-figure-label">
            FPS{' '}
            <Hint>
              <strong>30 FPS</strong> - Standard, lower CPU usage
              <br />
              <strong>60 FPS</strong> - Smoother, ideal for games
              <br />
              Higher FPS = more bandwidth &amp; CPU
            </Hint>
          </div>
          <div className="obs-figure" data-testid="fps">
            {roundedFps(settings)}
          </div>
        </div>
      </div>
      <p className="obs-bitrate" data-testid="bitrate">
        Recommended: <strong>{recommendedBitrate(settings)}</strong>{' '}
        <Hint>
          <strong>What is bitrate?</strong>
          <br />
          Bitrate controls your stream quality. Higher = better quality but needs faster internet. Set this in OBS
          under Settings → Output.
          <br />
          <strong>Recommended settings:</strong>
          <br />
          <strong>720p 30fps:</strong> 3000-4000 Kbps
          <br />
          <strong>720p 60fps:</strong> 4000-5000 Kbps
          <br />
          <strong>1080p 30fps:</strong> 4500-6000 Kbps
          <br />
          <strong>1080p 60fps:</strong> 6000-8000 Kbps
          <br />
          <strong>Platform limits:</strong>
          <br />
          <strong>Twitch:</strong> 6000 Kbps max (8000 for Partners)
          <br />
          <strong>YouTube:</strong> 51000 Kbps max
          <br />
          Tip: Your upload speed should be ~1.5x your bitrate for a stable stream.
        </Hint>
      </p>
    </section>
  );
}
