import { create } from 'zustand';
import * as api from '../../api/music';
import type { MusicQueueState } from '../../api/music';

// The song-request queue as the Music Queue screen last heard it. It lives with the page, not the
// screen, so coming back shows the last state at once; every answer that carries a state replaces
// the copy whole.

export interface MusicStoreState {
  state: MusicQueueState;
  busy: boolean;
  /** The last reload's or add's failure, shown under the link field. */
  error: string | null;

  /** Reloads the back end's state from its file. */
  reload(): Promise<void>;
  loadHistory(): Promise<void>;
  /** True once added; a blank link sends nothing. */
  add(url: string): Promise<boolean>;
  remove(songId: string): Promise<void>;
  /** A drop of the row at `from` on the row at `to`. */
  drop(from: number, to: number): Promise<void>;
  clear(): Promise<void>;
  togglePlayback(): Promise<void>;
  skip(): Promise<void>;
  setVolume(volume: number): Promise<void>;
  toggleMute(): Promise<void>;
}

export const EMPTY_MUSIC_STATE: MusicQueueState = {
  queue: [],
  currentSong: null,
  isPlaying: false,
  volume: 80,
  divedeMuted: false,
  positionSeconds: 0,
  history: [],
};

export const useMusicStore = create<MusicStoreState>()((set, get) => {
  // A change whose failure is only logged under `prefix`.
  const change = async (prefix: string, run: () => Promise<MusicQueueState>) => {
    try {
      set({ state: await run() });
    } catch (err) {
      console.error(prefix, err);
    }
  };

  return {
    state: EMPTY_MUSIC_STATE,
    busy: false,
    error: null,

    async reload() {
      set({ busy: true, error: null });
      try {
        set({ state: await api.initMusicState() });
      } catch (err) {
        set({ error: String(err) });
      } finally {
        set({ busy: false });
      }
    },

    async loadHistory() {
      try {
        const history = await api.getMusicHistory();
        set({ state: { ...get().state, history } });
      } catch (err) {
        console.error('Failed to load history:', err);
      }
    },

    async add(url) {
      if (!url.trim()) return false;
      set({ busy: true, error: null });
      try {
        await api.addSongToQueue(url);
        set({ state: await api.getMusicState() });
        return true;
      } catch (err) {
        set({ error: String(err) });
        return false;
      } finally {
        set({ busy: false });
      }
    },

    remove: (songId) => change('Failed to remove song:', () => api.removeSongFromQueue(songId)),
    async drop(from, to) {
      const dragged = get().state.queue[from];
      if (from === to || !dragged) return;
      await change('Failed to reorder queue:', () => api.reorderQueue(dragged.id, to));
    },
    clear: () => change('Failed to clear queue:', api.clearQueue),
    togglePlayback: () => change('Failed to toggle playback:', api.togglePlayback),
    skip: () => change('Failed to skip song:', api.skipSong),
    setVolume: (volume) => change('Failed to set volume:', () => api.setMusicVolume(volume)),
    toggleMute: () => change('Failed to toggle stream mute:', api.toggleDivedeMute),
  };
});
