import * as obs from '../../api/obs';
import { useTwitchStore } from '../../stores/twitchStore';
import * as api from '../../api/watch';
import { DEFAULT_WATCH_SETTINGS, type QueueState, type WatchSettings } from '../../api/watch';
import { errorText } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { dropIndex, groups, randomPick, shuffled } from './rules';

// What the Watch Together screen holds while it is open: the last fetched queue and settings, the
// watch page's address, the OBS scenes and inputs, and whether Twitch is signed in. Every action
// fetches the queue afterwards; a failed command is logged to the console and changes nothing
// here, except adding, whose error the screen shows below the field.

export const SCENE_STORAGE_KEY = 'watchTogether_selectedScene';
/** Who the screen's own submissions are from. */
export const STREAMER_NAME = 'Divedeer';

export interface WatchState {
  queue: QueueState | null;
  settings: WatchSettings;
  overlayUrl: string;
  scenes: string[];
  selectedScene: string;
  inputs: string[];
  addError: string | null;
  /** The audio input's mute state saved when playback last started; null when none is saved. */
  savedAudioMute: boolean | null;

  /** The opening's loads, in their order. */
  open(): Promise<void>;
  fetchQueue(): Promise<void>;
  /** The scenes (keeping the stored choice when OBS has it) and the input names. */
  readObs(): Promise<void>;
  /** True once added. */
  add(url: string): Promise<boolean>;
  togglePlayback(obsConnected: boolean): Promise<void>;
  skip(): Promise<void>;
  clearPlayed(): Promise<void>;
  approve(id: string): Promise<void>;
  remove(id: string): Promise<void>;
  setVolume(volume: number): Promise<void>;
  pickRandom(random?: () => number): Promise<void>;
  shuffle(random?: () => number): Promise<void>;
  drop(draggedId: string, targetId: string | null): Promise<void>;
  selectScene(name: string): void;
  switchScene(): Promise<void>;
  /** Saves the whole settings with the change in place. */
  saveSettings(change: Partial<WatchSettings>): Promise<void>;
}

const logged = (what: string) => (err: unknown) => console.error(`[WatchTogether] ${what}:`, errorText(err));

export const watchStore = defineScreenStore<WatchState>((set, get) => {
  // Runs a command, logs its failure, and fetches the queue either way.
  const act = async (what: string, run: () => Promise<unknown>) => {
    await run().catch(logged(what));
    await get().fetchQueue();
  };

  const chooseScene = (names: string[]) => {
    const stored = localStorage.getItem(SCENE_STORAGE_KEY);
    const chosen = stored !== null && names.includes(stored) ? stored : names[0];
    if (chosen === undefined) return;
    if (chosen !== stored) localStorage.setItem(SCENE_STORAGE_KEY, chosen);
    set({ selectedScene: chosen });
  };

  const readScenes = async () => {
    try {
      const names = (await obs.getScenes()).map((s) => s.name);
      set({ scenes: names });
      chooseScene(names);
    } catch (err) {
      logged('Failed to load scenes')(err);
    }
  };

  const upcoming = () => groups(get().queue?.queue ?? []).upcoming;

  // Playing mutes the microphone and unmutes the video's sound; pausing undoes both.
  const followPlayback = async (playing: boolean) => {
    const { settings } = get();
    if (settings.auto_mute_mic) {
      await obs.setInputMute(settings.mic_source_name, playing).catch(logged('Failed to set mic mute'));
    }
    if (!settings.auto_restore_audio) return;
    try {
      if (playing) {
        const muted = await obs.getInputMute(settings.audio_source_name);
        set({ savedAudioMute: muted });
        await obs.setInputMute(settings.audio_source_name, false);
      } else {
        const saved = get().savedAudioMute;
        if (saved === null) return;
        await obs.setInputMute(settings.audio_source_name, saved);
        set({ savedAudioMute: null });
      }
    } catch (err) {
      logged('Failed to restore audio source')(err);
    }
  };

  return {
    queue: null,
    settings: DEFAULT_WATCH_SETTINGS,
    overlayUrl: '',
    scenes: [],
    selectedScene: '',
    inputs: [],
    addError: null,
    savedAudioMute: null,

    async open() {
      await get().fetchQueue();
      await api.getWatchOverlayUrl().then((overlayUrl) => set({ overlayUrl }), logged('Failed to get overlay URL'));
      await api.getWatchSettings().then((settings) => set({ settings }), logged('Failed to load settings'));
      // The session is the Twitch store's; asked only when nothing is known of it yet.
      await useTwitchStore
        .getState()
        .current()
        .then(() => {}, logged('Failed to get Twitch status'));
      await readScenes();
    },

    async fetchQueue() {
      await api.getWatchQueue().then((queue) => set({ queue }), logged('Failed to load queue'));
    },

    async readObs() {
      await readScenes();
      await obs.getInputs().then((inputs) => set({ inputs }), logged('Failed to load inputs'));
    },

    async add(url) {
      const trimmed = url.trim();
      if (!trimmed) return false;
      set({ addError: null });
      try {
        await api.addToQueue(trimmed, STREAMER_NAME, true);
      } catch (err) {
        set({ addError: errorText(err) });
        return false;
      }
      await get().fetchQueue();
      return true;
    },

    async togglePlayback(obsConnected) {
      const wasPlaying = get().queue?.is_playing ?? false;
      await act('Failed to toggle playback', api.toggleWatchPlayback);
      if (obsConnected) await followPlayback(!wasPlaying);
    },

    skip: () => act('Failed to skip', api.skipVideo),
    clearPlayed: () => act('Failed to clear played videos', api.clearPlayedVideos),
    approve: (id) => act('Failed to approve', () => api.approveVideo(id)),
    remove: (id) => act('Failed to remove', () => api.removeFromQueue(id)),
    setVolume: (volume) => act('Failed to set volume', () => api.setWatchVolume(Math.round(volume))),

    async pickRandom(random) {
      const id = randomPick(upcoming(), random);
      if (id !== null) await act('Failed to pick random', () => api.reorderQueueVideo(id, 0));
    },

    async shuffle(random) {
      const list = upcoming();
      if (list.length < 2) return;
      await act('Failed to shuffle', async () => {
        const order = shuffled(list, random);
        for (const [i, entry] of order.entries()) await api.reorderQueueVideo(entry.id, i);
      });
    },

    async drop(draggedId, targetId) {
      const at = dropIndex(get().queue?.queue ?? [], draggedId, targetId);
      if (at !== null) await act('Failed to reorder', () => api.reorderQueueVideo(draggedId, at));
    },

    selectScene(name) {
      localStorage.setItem(SCENE_STORAGE_KEY, name);
      set({ selectedScene: name });
    },

    async switchScene() {
      const { selectedScene } = get();
      if (selectedScene) await obs.switchScene(selectedScene).catch(logged('Failed to switch scene'));
    },

    async saveSettings(change) {
      const settings = { ...get().settings, ...change };
      set({ settings });
      await api.saveWatchSettings(settings).catch(logged('Failed to save settings'));
    },
  };
});
