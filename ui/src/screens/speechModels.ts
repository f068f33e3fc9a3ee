// What the two screens that download speech models share: the catalogue list, the running
// download's progress, and following back-end events while the screen is shown.
import { useEffect } from 'react';
import * as speech from '../api/speech';
import type { DownloadProgress, ModelInfo } from '../api/speech';
import { listen, type Unlisten } from '../bridge';

export const DOWNLOAD_POLL_MS = 1000;

/** Listens to each event with its handler of the payload; answers one unlisten for all. */
export async function listenAll(handlers: Record<string, (payload: unknown) => void>): Promise<Unlisten> {
  const stops = await Promise.all(Object.entries(handlers).map(([name, fn]) => listen(name, (e) => fn(e.payload))));
  return () => {
    for (const stop of stops) stop();
  };
}

/** Runs a screen store's `open` on mount; the unlisten it answers runs on unmount. */
export function useOpened(open: () => Promise<Unlisten>): void {
  useEffect(() => {
    let stop: Unlisten | undefined;
    let gone = false;
    void open().then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [open]);
}

export interface ModelListState {
  models: ModelInfo[];
  downloading: string | null;
  progress: DownloadProgress | null;
  loadModels(): Promise<void>;
  pollProgress(): Promise<void>;
  /** Takes up a download already running in the back end (one started on another screen). */
  followRunningDownload(): Promise<void>;
}

/** Reading the list and the running download's progress, for a store holding `ModelListState`. */
export function modelListActions<S extends ModelListState>(
  set: (change: Partial<S>) => void,
  get: () => S,
): Pick<ModelListState, 'loadModels' | 'pollProgress' | 'followRunningDownload'> {
  return {
    async loadModels() {
      try {
        set({ models: await speech.getDownloadedModels() } as Partial<S>);
      } catch (err) {
        console.error('Failed to get models:', err);
      }
    },

    async pollProgress() {
      const id = get().downloading;
      if (!id) return;
      try {
        const progress = await speech.getDownloadProgress(id);
        // A download that ended while the question was out keeps no progress.
        if (progress && get().downloading === id) set({ progress } as Partial<S>);
      } catch {
        // Asked again in a second.
      }
    },

    async followRunningDownload() {
      try {
        const id = await speech.getDownloadStatus();
        if (id) set({ downloading: id } as Partial<S>);
      } catch {
        // None is followed.
      }
    },
  };
}
