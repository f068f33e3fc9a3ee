// The Voice screen: the speech model made ready, dictation, voice commands and live subtitles.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { usePolling } from '../../hooks/usePolling';
import { useOBSStore } from '../../stores/obsStore';
import { DOWNLOAD_POLL_MS, useOpened } from '../speechModels';
import DictationCard from './DictationCard';
import ModelSetupCard from './ModelSetupCard';
import SubtitlesCard from './SubtitlesCard';
import VoiceCommandsCard from './VoiceCommandsCard';
import { STATUS_POLL_MS, voiceScreenStore } from './store';
import './voice.css';

export default function VoiceScreen() {
  const store = voiceScreenStore.useNew();
  const { open, pollProgress, pollStatus, autoLoad, keepAutoLoad, loadScenes } = store.getState();
  const models = useStore(store, (s) => s.models);
  const status = useStore(store, (s) => s.status);
  const loading = useStore(store, (s) => s.loading);
  const downloading = useStore(store, (s) => s.downloading);
  const backend = useStore(store, (s) => s.backend);
  const settingsSettled = useStore(store, (s) => s.settingsSettled);
  const autoLoadSetting = useStore(store, (s) => s.settings.auto_load_model);
  const obsConnected = useOBSStore((s) => s.connected);

  useOpened(open);
  useEffect(() => autoLoad(), [autoLoad, models, status, loading, downloading, backend, settingsSettled]);
  useEffect(() => keepAutoLoad(), [keepAutoLoad, status, autoLoadSetting]);
  useEffect(() => {
    if (obsConnected) void loadScenes();
  }, [obsConnected, loadScenes]);
  usePolling(pollProgress, DOWNLOAD_POLL_MS, { active: downloading !== null });
  usePolling(pollStatus, STATUS_POLL_MS, { active: !status.model_loaded, immediate: false });

  return (
    <voiceScreenStore.Provider value={store}>
      <div className="voice-screen" data-screen="/voice">
        <header className="screen-header">
          <h1 className="screen-title">Voice &amp; AI</h1>
          <p className="screen-subtitle">Local Whisper model for speech-to-text</p>
        </header>
        <ModelSetupCard />
        <div className="voice-columns">
          <div className="voice-column">
            <DictationCard />
            <VoiceCommandsCard />
          </div>
          <div className="voice-column">
            <SubtitlesCard />
          </div>
        </div>
      </div>
    </voiceScreenStore.Provider>
  );
}
