import * as obs from '../../api/obs';
import * as speech from '../../api/speech';
import type { WhisperSettings, WhisperStatus, WhisperVoiceCommand } from '../../api/speech';
import type { Unlisten } from '../../bridge';
import { errorText, useMessageStore } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { listenAll, modelListActions, type ModelListState } from '../speechModels';
import {
  DEFAULT_WHISPER_SETTINGS,
  NO_MODEL_STATUS,
  NO_SPEECH_TEXT,
  applyDraft,
  chooseAutoLoadModel,
  defaultActionValue,
  draftComplete,
  hotkeyFromKeyUp,
  recommendedModel,
  type CommandDraft,
  type KeyUp,
} from './rules';

// What the Voice screen holds while it is shown, afresh at each visit: the speech settings and
// status, the models and the download this screen may start, the dictation card's recording and
// hotkey, the voice commands with their editor, and the live subtitles' look.

export const STATUS_POLL_MS = 3000;

export interface SubtitleLook {
  preset: string;
  background: boolean;
  /** 0 to 100, as the slider shows it. */
  opacity: number;
  color: string;
}

export interface VoiceScreenState extends ModelListState {
  settings: WhisperSettings;
  /** The settings above are the back end's, not the defaults. */
  settingsRead: boolean;
  /** The settings' reading has ended, read or not: a load may change them from then on. */
  settingsSettled: boolean;
  status: WhisperStatus;
  backend: string;
  modelError: string | null;
  loading: boolean;
  /** This visit started the running download. */
  ownDownload: boolean;
  /** This visit already tried an automatic load. */
  autoLoadTried: boolean;

  recording: boolean;
  lastText: string;
  registered: boolean;
  capturing: boolean;
  micName: string;

  commands: WhisperVoiceCommand[];
  draft: CommandDraft | null;
  scenes: string[];

  look: SubtitleLook;
  caption: string;

  /** Reads everything and follows the events; answers the unlisten. */
  open(): Promise<Unlisten>;
  /** Reads the status while no model is loaded; once one is, registers the hotkey. */
  pollStatus(): Promise<void>;
  /** Loads a model by itself when nothing is loaded, loading or downloading. */
  autoLoad(): void;
  /** Keeps "auto_load_model" on once a model is loaded. */
  keepAutoLoad(): void;
  loadModel(id: string): Promise<void>;
  downloadRecommended(): Promise<void>;

  toggleRecording(): Promise<void>;
  startCapture(): void;
  /** A key came up while capturing. */
  captureKey(e: KeyUp): Promise<void>;

  setVoiceCommandsEnabled(enabled: boolean): Promise<void>;
  setWakeWord(text: string): void;
  saveSettings(): Promise<void>;
  loadScenes(): Promise<void>;
  editCommand(c: WhisperVoiceCommand | null): void;
  changeDraft(change: Partial<CommandDraft>): void;
  closeEditor(): void;
  confirmDraft(): Promise<void>;
  toggleCommand(id: string): Promise<void>;
  removeCommand(id: string): Promise<void>;

  setSubtitlesEnabled(enabled: boolean): Promise<void>;
  setPreset(id: string): Promise<void>;
  setLook(change: Partial<Omit<SubtitleLook, 'preset'>>): Promise<void>;
  setSubtitleModel(id: string): Promise<void>;
}

const notify = (text: string) => useMessageStore.getState().show(text);

export const voiceScreenStore = defineScreenStore<VoiceScreenState>((set, get) => {
  const cpuOnly = () => get().backend === 'CPU';

  const readStatus = async () => {
    const status = await speech.getWhisperStatus();
    set({ status });
    return status;
  };

  const register = async (onFailure: (err: unknown) => void) => {
    try {
      await speech.registerDictationHotkey(get().settings.dictation_hotkey);
      set({ registered: true });
    } catch (err) {
      onFailure(err);
    }
  };

  const saveCommands = async (commands: WhisperVoiceCommand[]) => {
    set({ commands });
    try {
      await speech.saveWhisperVoiceCommands(commands);
    } catch (err) {
      console.error('Failed to save voice commands:', err);
    }
  };

  const sendBackground = async () => {
    const { background, opacity, color } = get().look;
    try {
      await speech.setSubtitleBackground(background, opacity / 100, color);
    } catch (err) {
      console.error('Failed to set subtitle background:', err);
    }
  };

  const handlers: Record<string, (payload: unknown) => void> = {
    'model-download-complete': (payload) => {
      set({ downloading: null, progress: null, modelError: null });
      void get().loadModels();
      if (get().ownDownload) {
        set({ ownDownload: false });
        void get().loadModel(typeof payload === 'string' && payload !== '' ? payload : 'distil-medium.en');
      } else {
        readStatus().catch(() => {});
      }
    },
    'model-download-error': (payload) =>
      set({ modelError: `Download failed: ${String(payload ?? '')}`, downloading: null, progress: null }),
    'dictation-started': () => set({ recording: true, lastText: '' }),
    'dictation-processing': () => set({ recording: false }),
    'dictation-result': (payload) => {
      const text = typeof payload === 'string' ? payload : '';
      set({ recording: false, lastText: text.trim() === '' ? NO_SPEECH_TEXT : text });
    },
    'dictation-error': (payload) => set({ recording: false, lastText: `Error: ${String(payload ?? '')}` }),
    'subtitle-text': (payload) => {
      if (typeof payload === 'string') set({ caption: payload });
    },
  };

  return {
    ...modelListActions(set, get),
    settings: DEFAULT_WHISPER_SETTINGS,
    settingsRead: false,
    settingsSettled: false,
    status: NO_MODEL_STATUS,
    models: [],
    backend: '',
    downloading: null,
    progress: null,
    modelError: null,
    loading: false,
    ownDownload: false,
    autoLoadTried: false,
    recording: false,
    lastText: '',
    registered: false,
    capturing: false,
    micName: '',
    commands: [],
    draft: null,
    scenes: [],
    look: { preset: 'default', background: true, opacity: 75, color: '#000000' },
    caption: '',

    async open() {
      const unlisten = await listenAll(handlers);
      void get().loadModels();
      void get().followRunningDownload();
      speech.getComputeBackend().then(
        (backend) => set({ backend }),
        () => set({ backend: '' }),
      );
      speech.getDefaultMicName().then(
        (micName) => set({ micName }),
        () => {},
      );
      speech
        .getWhisperVoiceCommands()
        .then((commands) => {
          if (Array.isArray(commands) && commands.length > 0) set({ commands });
        })
        .catch((err) => console.warn('Could not load voice commands:', err));

      void (async () => {
        let read = false;
        try {
          set({ settings: await speech.getWhisperSettings(), settingsRead: true });
          read = true;
        } catch (err) {
          console.error('Failed to read speech settings:', err);
        }
        set({ settingsSettled: true });
        let status: WhisperStatus;
        try {
          status = await readStatus();
        } catch (err) {
          console.error('Failed to read speech status:', err);
          return;
        }
        if (!status.model_loaded || !read) return;
        await register((err) => console.error('Failed to register hotkey:', err));
        if (get().settings.subtitle_enabled) {
          speech.startSubtitleMode().catch((err) => console.error('Failed to start subtitle mode:', err));
        }
      })();

      return unlisten;
    },

    async pollStatus() {
      if (get().status.model_loaded) return;
      let status: WhisperStatus;
      try {
        status = await speech.getWhisperStatus();
      } catch {
        return;
      }
      if (!status.model_loaded || get().status.model_loaded) return;
      set({ status });
      await register(() => {});
    },

    autoLoad() {
      const { autoLoadTried, loading, status, downloading, backend, models, settings, settingsSettled } = get();
      // A load saves the settings, so it waits for their reading, which would undo the change.
      if (autoLoadTried || loading || status.model_loaded || downloading || backend === '' || !settingsSettled) return;
      const downloaded = models.filter((m) => m.downloaded).map((m) => m.id);
      const choice = chooseAutoLoadModel(downloaded, cpuOnly(), settings.model_size);
      if (!choice) return;
      set({ autoLoadTried: true });
      void get().loadModel(choice);
    },

    keepAutoLoad() {
      const { status, settings, settingsRead } = get();
      // Before the settings are read the copy holds the defaults, which must not overwrite the file.
      if (!status.model_loaded || settings.auto_load_model || !settingsRead) return;
      const next = { ...settings, auto_load_model: true };
      set({ settings: next });
      speech.saveWhisperSettings(next).catch(() => {});
    },

    async loadModel(id) {
      set({ loading: true });
      try {
        const next = { ...get().settings, model_size: id, auto_load_model: true };
        set({ settings: next });
        await speech.saveWhisperSettings(next);
        await speech.loadWhisperModel(id);
        await readStatus();
        await register((err) => {
          console.error('[Voice] Failed to register dictation hotkey after load:', err);
          set({ registered: false });
        });
      } catch (err) {
        console.error('[Voice] Failed to load model:', err);
        set({ modelError: `Model downloaded but failed to load: ${errorText(err)}` });
      } finally {
        set({ loading: false });
      }
    },

    async downloadRecommended() {
      const id = recommendedModel(cpuOnly()).id;
      set({ modelError: null, downloading: id, progress: null, ownDownload: true });
      try {
        await speech.downloadModel(id);
      } catch (err) {
        console.error('[Voice] Failed to start recommended model download:', err);
        set({ modelError: `Failed to start download: ${errorText(err)}`, downloading: null, ownDownload: false });
      }
    },

    async toggleRecording() {
      if (!get().status.model_loaded) {
        notify('Please load a model first');
        return;
      }
      if (!get().recording) {
        try {
          await speech.startDictationRecording();
          set({ recording: true, lastText: '' });
        } catch (err) {
          notify(`Failed to start recording: ${errorText(err)}`);
        }
        return;
      }
      try {
        set({ lastText: await speech.stopDictationRecording() });
      } catch (err) {
        set({ lastText: `Error: ${errorText(err)}` });
      } finally {
        set({ recording: false });
      }
    },

    startCapture: () => set({ capturing: true }),

    async captureKey(e) {
      if (!get().capturing) return;
      const outcome = hotkeyFromKeyUp(e);
      if (outcome.kind === 'ignore') return;
      set({ capturing: false });
      if (outcome.kind === 'cancel') return;
      const old = get().settings.dictation_hotkey;
      if (get().registered) {
        speech.unregisterDictationHotkey(old).catch((err) => console.error('Failed to unregister hotkey:', err));
      }
      const next = { ...get().settings, dictation_hotkey: outcome.text };
      set({ settings: next });
      try {
        await speech.saveWhisperSettings(next);
      } catch (err) {
        console.error('Failed to save speech settings:', err);
      }
      if (get().status.model_loaded) await register(() => set({ registered: false }));
    },

    async setVoiceCommandsEnabled(enabled) {
      if (!get().status.model_loaded) return;
      set((s) => ({ settings: { ...s.settings, voice_commands_enabled: enabled } }));
      await get().saveSettings();
    },

    setWakeWord: (wake_word) => set((s) => ({ settings: { ...s.settings, wake_word } })),

    async saveSettings() {
      try {
        await speech.saveWhisperSettings(get().settings);
      } catch (err) {
        console.error('Failed to save speech settings:', err);
      }
    },

    async loadScenes() {
      try {
        set({ scenes: (await obs.getScenes()).map((s) => s.name) });
      } catch (err) {
        console.error('Failed to fetch OBS scenes:', err);
      }
    },

    editCommand(c) {
      set({
        draft: c
          ? { id: c.id, trigger: c.trigger, actionType: c.actionType, actionValue: c.actionValue }
          : { id: null, trigger: '', actionType: 'switch_scene', actionValue: defaultActionValue('switch_scene', get().scenes) },
      });
    },

    changeDraft(change) {
      set((s) => {
        if (!s.draft) return {};
        const draft = { ...s.draft, ...change };
        if (change.actionType !== undefined && change.actionValue === undefined) {
          draft.actionValue = defaultActionValue(change.actionType, s.scenes);
        }
        return { draft };
      });
    },

    closeEditor: () => set({ draft: null }),

    async confirmDraft() {
      const draft = get().draft;
      if (!draft || !draftComplete(draft)) return;
      set({ draft: null });
      await saveCommands(applyDraft(get().commands, draft, Date.now()));
    },

    async toggleCommand(id) {
      await saveCommands(get().commands.map((c) => (c.id === id ? { ...c, enabled: !c.enabled } : c)));
    },

    async removeCommand(id) {
      // The last one removed saves an empty list, so that it no longer runs.
      await saveCommands(get().commands.filter((c) => c.id !== id));
    },

    async setSubtitlesEnabled(enabled) {
      const next = { ...get().settings, subtitle_enabled: enabled };
      set({ settings: next });
      try {
        await speech.saveWhisperSettings(next);
      } catch (err) {
        console.error('Failed to save speech settings:', err);
        return;
      }
      if (enabled && get().status.model_loaded) {
        await speech.startSubtitleMode().catch((err) => console.error('Failed to start subtitle mode:', err));
      } else if (!enabled) {
        await speech.stopSubtitleMode().catch((err) => console.error('Failed to stop subtitle mode:', err));
      }
    },

    async setPreset(preset) {
      set((s) => ({ look: { ...s.look, preset } }));
      try {
        await speech.setSubtitleStyle(preset);
      } catch (err) {
        console.error('Failed to set subtitle style:', err);
      }
    },

    async setLook(change) {
      set((s) => ({ look: { ...s.look, ...change } }));
      await sendBackground();
    },

    async setSubtitleModel(id) {
      set((s) => ({ settings: { ...s.settings, subtitle_model_size: id } }));
      try {
        await speech.setSubtitleModel(id);
      } catch (err) {
        console.error('Failed to change subtitle model:', err);
      }
    },
  };
});
