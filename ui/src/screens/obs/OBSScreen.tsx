// The OBS Studio screen: scenes, the frozen-capture restart, stream and record controls with the
// replay buffer, the stream settings and the audio mixer. Everything here lives while the screen
// is shown; the connection and the stream flags are in the page's OBS store.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { RefreshCw } from 'lucide-react';
import { invoke } from '../../bridge';
import { useOBSStore, type OBSScene } from '../../stores/obsStore';
import { useSettingsStore } from '../../stores/settings';
import AudioMixer from './AudioMixer';
import { applyLevels, channelType, type MixerEntry } from './mixer';
import { DivedeControlsCard, DivedeSettingsCard, type ReplayBlockState } from './StreamCards';
import {
  clipMessage,
  fileName,
  freezeDiagnosticsLines,
  type DivedeStatus,
  type OBSDiagnostics,
  type OBSOutputSettings,
  type ReplaySaveResult,
  type TwitchClipResult,
} from './streamInfo';
import './obs.css';

interface Scene extends OBSScene {
  id: string;
  is_active: boolean;
}

interface InputVolume {
  volume: number;
  volume_db: number | null;
}

const REFRESH_EVERY_MS = 15000;
const METER_POLL_MS = 250;
const REFRESH_AFTER_TOGGLE_MS = 1000;

export default function OBSScreen() {
  const navigate = useNavigate();
  const connected = useOBSStore((s) => s.connected);
  const isDivedeing = useOBSStore((s) => s.isDivedeing);
  const isRecording = useOBSStore((s) => s.isRecording);
  const autoStartReplayBuffer = useSettingsStore((s) => s.settings.autoStartReplayBuffer);

  const [scenes, setScenes] = useState<Scene[]>([]);
  const [selectedScene, setSelectedScene] = useState<string | null>(null);
  const [entries, setEntries] = useState<MixerEntry[]>([]);
  const [filterScene, setFilterScene] = useState<string | null>(null);
  const [sceneItems, setSceneItems] = useState<Record<string, string[] | undefined>>({});
  const [status, setStatus] = useState<DivedeStatus | null>(null);
  const [settings, setSettings] = useState<OBSOutputSettings | null>(null);
  const [loading, setLoading] = useState(false);
  const [replay, setReplay] = useState<ReplayBlockState>({
    active: false,
    saving: false,
    savedName: null,
    creatingClip: false,
    clipMessage: null,
  });

  const mounted = useRef(true);
  const mixerSceneChosen = useRef(false);
  const replayActive = useRef(false);
  const saving = useRef(false);
  const creatingClip = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const fetchedItems = useRef(new Set<string>());

  const later = useCallback((fn: () => void, ms: number) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      if (mounted.current) fn();
    }, ms);
    timers.current.add(t);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const patchReplay = useCallback((change: Partial<ReplayBlockState>) => {
    if (change.active !== undefined) replayActive.current = change.active;
    if (mounted.current) setReplay((r) => ({ ...r, ...change }));
  }, []);

  const refresh = useCallback(async () => {
    if (!useOBSStore.getState().connected) return;
    setLoading(true);
    try {
      const list = await invoke<Scene[]>('get_scenes');
      if (!mounted.current) return;
      setScenes(list);
      useOBSStore.getState().setScenes(list);
      const active = list.find((s) => s.is_active);
      setSelectedScene((prev) => (active ? active.name : (prev ?? list[0]?.name ?? null)));
      if (active && !mixerSceneChosen.current) {
        mixerSceneChosen.current = true;
        setFilterScene(active.name);
      }

      const names = await invoke<string[]>('get_inputs');
      const next: MixerEntry[] = [];
      for (const name of names) {
        try {
          const volume = await invoke<InputVolume>('get_input_volume', { inputName: name });
          const muted = await invoke<boolean>('get_input_mute', { inputName: name });
          next.push({
            name,
            volume: volume.volume,
            gain: Math.round(volume.volume_db ?? -100),
            muted,
            type: channelType(name),
            level: 0,
          });
        } catch {
          // An input whose volume or mute state cannot be read is left out.
        }
      }
      if (!mounted.current) return;
      setEntries(next);

      const divede = await invoke<DivedeStatus>('get_divede_status');
      if (!mounted.current) return;
      setStatus(divede);
      useOBSStore.getState().setDivedeingStatus(divede.is_streaming);
      useOBSStore.getState().setRecordingStatus(divede.is_recording);

      const output = await invoke<OBSOutputSettings>('get_output_settings');
      if (mounted.current) setSettings(output);
    } catch (e) {
      console.error('Failed to load OBS data:', e);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  // Load when shown and connected, then every 15 seconds.
  useEffect(() => {
    if (!connected) return;
    void refresh();
    const every = setInterval(() => void refresh(), REFRESH_EVERY_MS);
    return () => clearInterval(every);
  }, [connected, refresh]);

  // Meters: four polls a second, each answer replacing the levels of every entry.
  const hasEntries = entries.length > 0;
  useEffect(() => {
    if (!connected || !hasEntries) return;
    const poll = setInterval(() => {
      invoke<Record<string, number>>('get_audio_levels')
        .then((levels) => {
          if (mounted.current) setEntries((prev) => applyLevels(prev, levels));
        })
        .catch(() => {});
    }, METER_POLL_MS);
    return () => clearInterval(poll);
  }, [connected, hasEntries]);

  // The replay buffer's state when OBS is there, and its automatic start when the setting asks.
  useEffect(() => {
    if (!connected) return;
    invoke<{ active: boolean }>('get_replay_buffer_status')
      .then((s) => patchReplay({ active: s.active }))
      .catch(() => {});
    if (!autoStartReplayBuffer) return;
    void (async () => {
      try {
        const s = await invoke<{ active: boolean }>('get_replay_buffer_status');
        if (s.active) return;
        await invoke<boolean>('start_replay_buffer');
        patchReplay({ active: true });
        console.log('[ReplayBuffer] Auto-started on OBS connect');
      } catch (e) {
        console.log('[ReplayBuffer] Could not auto-start on connect:', e);
      }
    })();
  }, [connected, autoStartReplayBuffer, patchReplay]);

  // Scene items for the mixer's filter, once per scene.
  useEffect(() => {
    if (!connected || !filterScene || fetchedItems.current.has(filterScene)) return;
    const scene = filterScene;
    fetchedItems.current.add(scene);
    invoke<string[]>('get_scene_items', { sceneName: scene })
      .then((items) => {
        if (mounted.current) setSceneItems((cache) => ({ ...cache, [scene]: items }));
      })
      .catch((e) => {
        fetchedItems.current.delete(scene);
        console.error('Failed to get scene items:', e);
      });
  }, [connected, filterScene]);

  const switchScene = async (name: string) => {
    try {
      await invoke<boolean>('switch_scene', { sceneName: name });
      setSelectedScene(name);
      useOBSStore.getState().setCurrentScene(name);
    } catch (e) {
      console.error('Failed to switch scene:', e);
    }
  };

  const restartCapture = async () => {
    try {
      const diagnostics = await invoke<OBSDiagnostics>('get_obs_diagnostics');
      for (const line of freezeDiagnosticsLines(diagnostics)) console.log(line);
      await invoke<boolean>('restart_display_capture');
      console.log('✅ Display capture restarted');
    } catch (e) {
      console.error('Failed to restart display capture:', e);
    }
  };

  const toggleDivede = async () => {
    const wasOn = useOBSStore.getState().isDivedeing;
    try {
      await invoke<boolean>('toggle_divede');
    } catch (e) {
      console.error('Failed to toggle stream:', e);
      return;
    }
    useOBSStore.getState().setDivedeingStatus(!wasOn);
    if (!wasOn && !replayActive.current) {
      try {
        await invoke<boolean>('start_replay_buffer');
        patchReplay({ active: true });
        console.log('[ReplayBuffer] Auto-started with stream');
      } catch (e) {
        console.log('[ReplayBuffer] Could not auto-start:', e);
      }
    }
    later(() => void refresh(), REFRESH_AFTER_TOGGLE_MS);
  };

  const toggleRecording = async () => {
    const wasOn = useOBSStore.getState().isRecording;
    try {
      await invoke<boolean>('toggle_recording');
    } catch (e) {
      console.error('Failed to toggle recording:', e);
      return;
    }
    useOBSStore.getState().setRecordingStatus(!wasOn);
    later(() => void refresh(), REFRESH_AFTER_TOGGLE_MS);
  };

  const toggleReplay = async () => {
    try {
      const active = await invoke<boolean>('toggle_replay_buffer');
      patchReplay({ active });
    } catch (e) {
      console.error('Failed to toggle replay buffer:', e);
    }
  };

  const saveReplay = async () => {
    if (saving.current) return;
    saving.current = true;
    console.log('[ReplayBuffer] Saving clip...');
    patchReplay({ saving: true });
    try {
      const result = await invoke<ReplaySaveResult>('save_replay_buffer');
      console.log('[ReplayBuffer] Save result:', result);
      if (result.success && result.saved_path) {
        patchReplay({ savedName: fileName(result.saved_path) });
        later(() => patchReplay({ savedName: null }), 5000);
      }
    } catch (e) {
      console.error('[ReplayBuffer] Failed to save replay:', e);
      window.alert(`Failed to save clip: ${String(e)}`);
    } finally {
      saving.current = false;
      patchReplay({ saving: false });
    }
  };

  const twitchClip = async () => {
    if (creatingClip.current) return;
    creatingClip.current = true;
    console.log('[TwitchClip] Creating clip...');
    patchReplay({ creatingClip: true, clipMessage: null });
    try {
      const result = await invoke<TwitchClipResult>('create_twitch_clip');
      console.log('[TwitchClip] Result:', result);
      const message = clipMessage(result);
      patchReplay({ clipMessage: message });
      if (result.success && result.edit_url) {
        invoke('plugin:opener|open_url', { url: result.edit_url }).catch((e) =>
          console.error('[TwitchClip] Could not open the editor:', e),
        );
        later(() => patchReplay({ clipMessage: null }), 10000);
      } else {
        later(() => patchReplay({ clipMessage: null }), 5000);
      }
    } catch (e) {
      console.error('[TwitchClip] Error:', e);
      patchReplay({ clipMessage: `❌ ${String(e)}` });
      later(() => patchReplay({ clipMessage: null }), 5000);
    } finally {
      creatingClip.current = false;
      patchReplay({ creatingClip: false });
    }
  };

  const changeEntry = (name: string, change: Partial<MixerEntry>) =>
    setEntries((prev) => prev.map((e) => (e.name === name ? { ...e, ...change } : e)));

  return (
    <div className="obs-screen" data-screen="/obs">
      <header className="screen-header obs-header">
        <div>
          <h1 className="screen-title">OBS Studio</h1>
          <p className="screen-subtitle">Control your streaming software</p>
        </div>
        <div className="obs-header-actions">
          <span className={connected ? 'obs-badge on' : 'obs-badge'} data-testid="obs-connection">
            {connected ? 'Connected' : 'Disconnected'}
          </span>
          <button
            type="button"
            className="obs-button"
            data-testid="obs-refresh"
            disabled={loading || !connected}
            onClick={() => void refresh()}
          >
            <RefreshCw size={14} className={loading ? 'obs-spin' : undefined} aria-hidden="true" /> Refresh
          </button>
        </div>
      </header>

      {!connected ? (
        <section className="card obs-card obs-not-connected" data-testid="obs-not-connected">
          <h2 className="obs-card-title">OBS Not Connected</h2>
          <p>Connect to OBS WebSocket in Settings to control your stream.</p>
          <button type="button" className="obs-button primary" onClick={() => navigate('/settings')}>
            Go to Settings
          </button>
        </section>
      ) : (
        <>
          <section className="card obs-card" data-testid="obs-scenes">
            <h2 className="obs-card-title">Scenes ({scenes.length})</h2>
            <div className="obs-scene-grid">
              {scenes.map((scene) => (
                <button
                  key={`${scene.id}-${scene.name}`}
                  type="button"
                  className={scene.name === selectedScene ? 'obs-scene selected' : 'obs-scene'}
                  data-scene={scene.name}
                  onClick={() => void switchScene(scene.name)}
                >
                  <span>{scene.name}</span>
                  {scene.name === selectedScene && <span className="obs-badge live">Live</span>}
                </button>
              ))}
            </div>
            <div className="obs-freeze">
              <div>
                <div className="obs-freeze-title">Display Capture Frozen?</div>
                <div className="obs-freeze-subtitle">Restarts screen capture sources in current scene</div>
              </div>
              <button type="button" className="obs-button" data-testid="restart-capture" onClick={() => void restartCapture()}>
                ⟳ Restart Capture
              </button>
            </div>
          </section>

          <div className="obs-two-columns">
            <DivedeControlsCard
              isDivedeing={isDivedeing}
              isRecording={isRecording}
              status={status}
              replay={replay}
              onToggleDivede={() => void toggleDivede()}
              onToggleRecording={() => void toggleRecording()}
              onToggleReplay={() => void toggleReplay()}
              onSaveReplay={() => void saveReplay()}
              onTwitchClip={() => void twitchClip()}
            />
            <DivedeSettingsCard settings={settings} />
          </div>

          <AudioMixer
            entries={entries}
            scenes={scenes.map((s) => s.name)}
            filterScene={filterScene}
            sceneItems={sceneItems}
            onFilter={setFilterScene}
            onChange={changeEntry}
          />
        </>
      )}
    </div>
  );
}
