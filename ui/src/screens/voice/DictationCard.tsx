// "Dictation": a test recording, the hotkey and its capture, the microphone and processor, and the
// last transcription.
import { useEffect } from 'react';
import { Mic } from 'lucide-react';
import { displayHotkey, processorText } from './rules';
import { voiceScreenStore } from './store';

export default function DictationCard() {
  const loaded = voiceScreenStore.use((s) => s.status.model_loaded);
  const loading = voiceScreenStore.use((s) => s.loading);
  const recording = voiceScreenStore.use((s) => s.recording);
  const registered = voiceScreenStore.use((s) => s.registered);
  const capturing = voiceScreenStore.use((s) => s.capturing);
  const hotkey = voiceScreenStore.use((s) => s.settings.dictation_hotkey);
  const micName = voiceScreenStore.use((s) => s.micName);
  const backend = voiceScreenStore.use((s) => s.backend);
  const lastText = voiceScreenStore.use((s) => s.lastText);
  const { toggleRecording, startCapture, captureKey } = voiceScreenStore.useApi().getState();

  useEffect(() => {
    if (!capturing) return;
    const onKeyUp = (e: KeyboardEvent) => {
      e.preventDefault();
      void captureKey(e);
    };
    window.addEventListener('keyup', onKeyUp);
    return () => window.removeEventListener('keyup', onKeyUp);
  }, [capturing, captureKey]);

  return (
    <section className="card voice-card" data-card="Dictation">
      <div className="voice-card-head">
        <div>
          <h2 className="voice-card-title">Dictation</h2>
          <p className="voice-line">Type anywhere with your voice using a hotkey</p>
        </div>
        <button
          type="button"
          className={`btn${recording ? ' btn-danger' : ' btn-primary'}`}
          data-testid="dictation-test"
          disabled={!loaded}
          onClick={() => void toggleRecording()}
        >
          <Mic size={14} aria-hidden="true" /> {recording ? 'Recording...' : 'Test'}
        </button>
      </div>
      <div className="voice-hotkey">
        <div>
          <div className="voice-label">Push-to-Talk Hotkey</div>
          <div className="voice-status" data-testid="hotkey-status">
            {registered ? '✓ Active' : '○ Inactive'}
            {loading && ' Loading model…'}
          </div>
        </div>
        <kbd className="voice-kbd" data-testid="dictation-hotkey">
          {capturing ? 'Press any key… (Esc to cancel)' : displayHotkey(hotkey)}
        </kbd>
        <button type="button" className="btn" data-testid="change-hotkey" disabled={!loaded} onClick={startCapture}>
          Change
        </button>
      </div>
      <p className="voice-line">Hold to record, release to transcribe and paste • Works system-wide</p>
      <p className="voice-line voice-mic">
        Microphone: {micName || 'system default'} <span className="badge">DEFAULT</span> Transcribing on{' '}
        {backend && processorText(backend)}
      </p>
      {lastText && (
        <div className="voice-last" data-testid="last-transcription">
          <div className="voice-label">Last Transcription</div>
          <div>"{lastText}"</div>
        </div>
      )}
    </section>
  );
}
