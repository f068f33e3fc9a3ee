import { useRef } from 'react';
import { useLater } from '../../hooks/useLater';
import { PULSE, useMotion } from '../../layout/motion';
import { useOBSStore } from '../../stores/obsStore';
import ReplayBlock from './ReplayBlock';
import { shortTimecode } from './streamInfo';

// A toggle is only sent; the status read a second later shows what OBS did.
const REFRESH_AFTER_TOGGLE_MS = 1000;

function LiveDot() {
  const dot = useRef<HTMLSpanElement>(null);
  useMotion(dot, PULSE);
  return <span className="obs-live-dot" ref={dot} />;
}

// Go Live and Record with their timecodes, and the replay buffer block.
export default function DivedeControlsCard() {
  const isDivedeing = useOBSStore((s) => s.isDivedeing);
  const isRecording = useOBSStore((s) => s.isRecording);
  const status = useOBSStore((s) => s.status);
  const reconnecting = useOBSStore((s) => s.divedeReconnecting);
  const { toggleDivede, toggleRecording, refresh } = useOBSStore.getState();
  const later = useLater();

  const toggle = async (send: () => Promise<boolean>) => {
    if (await send()) later(() => void refresh(), REFRESH_AFTER_TOGGLE_MS);
  };

  const showLive = isDivedeing && !!status?.divede_timecode;
  const showRec = isRecording && !!status?.record_timecode;
  return (
    <section className="card obs-card" data-testid="divede-controls">
      <h2 className="obs-card-title">Divede Controls</h2>
      <div className="obs-controls-row">
        <button
          type="button"
          data-testid="go-live"
          className={isDivedeing ? 'obs-button danger' : 'obs-button primary'}
          onClick={() => void toggle(toggleDivede)}
        >
          {isDivedeing ? 'Stop Divede' : 'Go Live'}
        </button>
        <button
          type="button"
          data-testid="record"
          className={isRecording ? 'obs-button danger' : 'obs-button'}
          onClick={() => void toggle(toggleRecording)}
        >
          {isRecording ? 'Stop Rec' : 'Record'}
        </button>
      </div>

      {status && (isDivedeing || isRecording) && (showLive || showRec) && (
        <div className="obs-timecodes" data-testid="timecodes">
          {showLive && (
            <div className="obs-timecode">
              <div className="obs-timecode-label">
                <LiveDot /> {reconnecting ? 'RECONNECTING' : 'LIVE'}
              </div>
              <div style={{ fontSize: 32 }}>{shortTimecode(status.divede_timecode!)}</div>
            </div>
          )}
          {showRec && (
            <div className="obs-timecode">
              <div className="obs-timecode-label">REC</div>
              <div style={{ fontSize: isDivedeing ? 20 : 32 }}>{shortTimecode(status.record_timecode!)}</div>
            </div>
          )}
        </div>
      )}

      <ReplayBlock />
    </section>
  );
}
