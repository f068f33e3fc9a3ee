import * as shell from '../../api/shell';
import * as speech from '../../api/speech';
import type { ModelDirInfo, ModelInfo, ModelMoveProgress } from '../../api/speech';
import type { Unlisten } from '../../bridge';
import { errorText } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { listenAll, modelListActions, type ModelListState } from '../speechModels';

// The Settings screen's speech models: the "Whisper Model" card and its "Model Manager" dialog.
// Downloads and moves run in the back end; the screen follows them by their events and, for a
// download, by asking its progress every second.

/** Decimal units: "512 KB", "140 MB", "1.5 GB". */
export function formatBytes(bytes: number): string {
  if (bytes < 1_000_000) return `${(bytes / 1_000).toFixed(0)} KB`;
  if (bytes < 1_000_000_000) return `${(bytes / 1_000_000).toFixed(0)} MB`;
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}

/** The model a "model-download-error" payload ("<id>: <reason>") names; null when it names none. */
export function retryIdOf(payload: string): string | null {
  const colon = payload.indexOf(':');
  const id = (colon < 0 ? payload : payload.slice(0, colon)).trim();
  return id === '' ? null : id;
}

export function moveOfferText(count: number): string {
  return `${count} model${count === 1 ? '' : 's'} in your previous folder. Move ${count === 1 ? 'it' : 'them'} to the new location?`;
}

export const DELETION_NOTICE_MS = 6000;

export interface MoveOffer {
  from: string;
  to: string;
  count: number;
}

export interface ModelManagerState extends ModelListState {
  downloadError: string | null;
  retryId: string | null;
  deleted: { name: string; path: string } | null;
  folderText: string;
  folder: ModelDirInfo | null;
  offer: MoveOffer | null;
  moving: { current: number; total: number } | null;
  folderError: string | null;
  dialogOpen: boolean;

  /** The list, a download already running in the back end, and the events; answers the unlisten. */
  open(): Promise<Unlisten>;
  openDialog(): void;
  closeDialog(): void;
  install(id: string): Promise<void>;
  retry(): Promise<void>;
  clearDownloadError(): void;
  uninstall(model: ModelInfo): Promise<void>;
  clearDeleted(): void;
  reveal(): Promise<void>;
  changeFolder(): Promise<void>;
  move(): Promise<void>;
  dismissOffer(): void;
}

export const modelManagerStore = defineScreenStore<ModelManagerState>((set, get) => {
  let deletionTimer: ReturnType<typeof setTimeout> | undefined;

  const loadFolder = async () => {
    const folder = await speech.getWhisperModelDir();
    set({ folder, folderText: folder.path });
  };

  // The folder line as the dialog opens: the base path first, then the full information.
  const readFolder = async () => {
    try {
      set({ folderText: await speech.getModelCacheBasePath() });
      await loadFolder();
    } catch (err) {
      console.error('Failed to read the model folder:', err);
    }
  };

  const handlers: Record<string, (payload: unknown) => void> = {
    'model-download-complete': () => {
      set({ downloading: null, progress: null, downloadError: null });
      void get().loadModels();
    },
    'model-download-error': (payload) => {
      const text = String(payload ?? '');
      set({ downloadError: `Download failed: ${text}`, retryId: retryIdOf(text), downloading: null, progress: null });
    },
    'model-move-progress': (payload) => {
      const { current, total } = payload as ModelMoveProgress;
      set({ moving: { current, total } });
    },
    'model-move-complete': () => {
      set({ moving: null, offer: null });
      void get().loadModels();
      loadFolder().catch((err) => console.error('Failed to read the model folder:', err));
    },
    'model-move-error': (payload) => set({ moving: null, folderError: `Move failed: ${String(payload ?? '')}` }),
  };

  return {
    ...modelListActions(set, get),
    models: [],
    downloading: null,
    progress: null,
    downloadError: null,
    retryId: null,
    deleted: null,
    folderText: '',
    folder: null,
    offer: null,
    moving: null,
    folderError: null,
    dialogOpen: false,

    async open() {
      const unlisten = await listenAll(handlers);
      void get().loadModels();
      void get().followRunningDownload();
      return () => {
        clearTimeout(deletionTimer);
        unlisten();
      };
    },

    openDialog() {
      set({ dialogOpen: true });
      void get().loadModels();
      void readFolder();
    },

    closeDialog: () => set({ dialogOpen: false }),

    async install(id) {
      set({ downloading: id, progress: null, downloadError: null });
      try {
        await speech.downloadModel(id);
      } catch (err) {
        set({ downloadError: `Failed to start download: ${errorText(err)}`, retryId: null, downloading: null });
      }
    },

    async retry() {
      const id = get().retryId;
      set({ downloadError: null, retryId: null });
      if (id) await get().install(id);
    },

    clearDownloadError: () => set({ downloadError: null, retryId: null }),

    async uninstall(model) {
      let path: string;
      try {
        path = await speech.deleteModel(model.id);
      } catch (err) {
        console.error('Failed to delete model:', err);
        return;
      }
      clearTimeout(deletionTimer);
      set({ deleted: { name: model.name, path } });
      deletionTimer = setTimeout(() => set({ deleted: null }), DELETION_NOTICE_MS);
      await get().loadModels();
    },

    clearDeleted() {
      clearTimeout(deletionTimer);
      set({ deleted: null });
    },

    async reveal() {
      try {
        await speech.revealModelCache();
      } catch {
        // Nothing to show: the folder line says where the models are.
      }
    },

    async changeFolder() {
      set({ folderError: null });
      try {
        const chosen = await shell.chooseFolder('Choose where to store Whisper models');
        if (!chosen) return;
        const change = await speech.setWhisperModelDir(chosen);
        await loadFolder();
        await get().loadModels();
        set({
          offer:
            change.models_in_previous > 0 ? { from: change.previous_dir, to: chosen, count: change.models_in_previous } : null,
        });
      } catch (err) {
        set({ folderError: errorText(err) });
      }
    },

    async move() {
      const offer = get().offer;
      if (!offer) return;
      set({ moving: { current: 0, total: offer.count } });
      try {
        await speech.moveWhisperModels(offer.from, offer.to);
      } catch (err) {
        set({ folderError: `Move failed: ${errorText(err)}`, moving: null });
      }
    },

    dismissOffer: () => set({ offer: null }),
  };
});
