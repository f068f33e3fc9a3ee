import { useRef, useState } from 'react';
import * as obs from '../../api/obs';
import * as shell from '../../api/shell';
import * as twitch from '../../api/twitch';
import { useLater } from '../../hooks/useLater';
import { errorText, reportFailure, useMessageStore } from '../../stores/messageStore';
import { useOBSStore } from '../../stores/obsStore';
import Hint from './Hint';
import { clipMessage, fileName } from './streamInfo';

const SAVED_NAME_MS = 5000;
const CLIP_OPENED_MS = 10000;
const CLIP_FAILED_MS = 5000;

// The replay buffer's switch, and the two clips: the buffer saved by OBS, or a Twitch clip.
export default function ReplayBlock() {
  const active = useOBSStore((s) => s.replayActive);
  const toggleReplayBuffer = useOBSStore((s) => s.toggleReplayBuffer);
  const [saving, setSaving] = useState(false);
  const [savedName, setSavedName] = useState<string | null>(null);
  const [creatingClip, setCreatingClip] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // Read by the handlers, so that a second click before the first call ends does nothing.
  const savingNow = useRef(false);
  const creatingNow = useRef(false);
  const later = useLater();

  const saveReplay = async () => {
    if (savingNow.current) return;
    savingNow.current = true;
    console.log('[ReplayBuffer] Saving clip...');
    setSaving(true);
    try {
      const result = await obs.saveReplayBuffer();
      console.log('[ReplayBuffer] Save result:', result);
      if (result.success && result.saved_path) {
        setSavedName(fileName(result.saved_path));
        later(() => setSavedName(null), SAVED_NAME_MS);
      }
    } catch (e) {
      console.error('[ReplayBuffer] Failed to save replay:', e);
      useMessageStore.getState().show(`Failed to save clip: ${errorText(e)}`);
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const twitchClip = async () => {
    if (creatingNow.current) return;
    creatingNow.current = true;
    console.log('[TwitchClip] Creating clip...');
    setCreatingClip(true);
    setMessage(null);
    try {
      const result = await twitch.createTwitchClip();
      console.log('[TwitchClip] Result:', result);
      setMessage(clipMessage(result));
      if (result.success && result.edit_url) {
        shell.openInBrowser(result.edit_url).catch((e) => reportFailure('[TwitchClip] Could not open the editor:', e));
        later(() => setMessage(null), CLIP_OPENED_MS);
      } else {
        later(() => setMessage(null), CLIP_FAILED_MS);
      }
    } catch (e) {
      console.error('[TwitchClip] Error:', e);
      setMessage(`❌ ${String(e)}`);
      later(() => setMessage(null), CLIP_FAILED_MS);
    } finally {
      creatingNow.current = false;
      setCreatingClip(false);
    }
  };

  return (
    <div className="obs-replay" data-testid="replay-block">
      <div className="obs-replay-header">
        <h3>
          Replay Buffer{' '}
          <span className={active ? 'obs-badge on' : 'obs-badge'} data-testid="replay-badge">
            {active ? 'Recording' : 'Off'}
          </span>
          <Hint>Duration set in OBS: Settings → Output → Replay Buffer</Hint>
        </h3>
        <button type="button" className="obs-button small" data-testid="replay-toggle" onClick={() => void toggleReplayBuffer()}>
          {active ? 'Stop' : 'Start'}
        </button>
      </div>
      <p className="obs-replay-line">
        {active ? '✓ Continuously saving. Hit "Local" below to save a clip!' : 'Enable to save clips retroactively from OBS.'}
      </p>
      <div className="obs-clip-title">Create Clip</div>
      <div className="obs-clip-buttons">
        <button
          type="button"
          className="obs-button"
          data-testid="clip-local"
          disabled={!active || saving}
          title={active ? 'Save last few minutes from OBS' : 'Enable Replay Buffer first'}
          onClick={() => void saveReplay()}
        >
          <span>{saving ? 'Saving...' : 'Local'}</span>
          <small>{active ? 'OBS Buffer' : 'Buffer Off'}</small>
        </button>
        <button
          type="button"
          className="obs-button"
          data-testid="clip-twitch"
          disabled={creatingClip}
          title="Create a 30-second clip on Twitch"
          onClick={() => void twitchClip()}
        >
          <span>{creatingClip ? 'Creating...' : 'Twitch'}</span>
          <small>~30 seconds</small>
        </button>
      </div>
      {savedName !== null && (
        <p className="obs-clip-saved" data-testid="clip-saved">
          ✓ Clip saved: {savedName}
        </p>
      )}
      {message && (
        <p className="obs-clip-message" data-testid="clip-message">
          {message}
        </p>
      )}
    </div>
  );
}
