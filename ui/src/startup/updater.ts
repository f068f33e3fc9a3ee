import type { Invoke } from '../api/commands';
import { DOWNLOAD_PROGRESS_EVENT, type DownloadEvent, type OfferedUpdate } from '../api/shell';
import { invoke as bridgeInvoke, listen as bridgeListen, type Unlisten } from '../bridge';

// The update offer shortly after start: ask the self-updater, and when it offers a version,
// let the streamer install it now (download, install, restart) or later.

export type { DownloadEvent };

export const UPDATE_CHECK_DELAY_MS = 15000;

export interface DownloadProgress {
  total: number | null;
  downloaded: number;
  finished: boolean;
}

export function followDownload(progress: DownloadProgress, e: DownloadEvent): DownloadProgress {
  switch (e.event) {
    case 'Started':
      return { total: e.data?.contentLength ?? null, downloaded: 0, finished: false };
    case 'Progress':
      return { ...progress, downloaded: progress.downloaded + (e.data?.chunkLength ?? 0) };
    case 'Finished':
      return { ...progress, finished: true };
    default:
      return progress;
  }
}

export function updateOfferText(offered: string, running: string): string {
  return `Corvuline ${offered} is available (you have ${running}).\n\nInstall now? The app will restart.`;
}

export interface UpdateDeps {
  invoke: Invoke;
  listen<T>(name: string, cb: (e: { payload: T }) => void): Promise<Unlisten>;
  log: Pick<Console, 'log' | 'warn' | 'error'>;
}

export async function checkForUpdateAtStartup(deps: UpdateDeps): Promise<void> {
  const { invoke, log } = deps;
  try {
    let update: OfferedUpdate | null = null;
    try {
      update = await invoke('plugin:updater|check');
    } catch (err) {
      log.warn('[Updater] Check failed:', err);
    }
    if (!update) return;

    const running = await invoke('get_app_version');
    const install = await invoke('plugin:dialog|ask', {
      title: 'Update Available',
      message: updateOfferText(update.version, running),
      kind: 'info',
      okLabel: 'Install & Restart',
      cancelLabel: 'Later',
    });
    if (!install) return;

    let progress: DownloadProgress = { total: null, downloaded: 0, finished: false };
    const unlisten = await deps.listen<DownloadEvent>(DOWNLOAD_PROGRESS_EVENT, ({ payload }) => {
      progress = followDownload(progress, payload);
      if (payload.event === 'Finished') log.log('[Updater] Downloaded', progress.downloaded, 'of', progress.total);
    });
    try {
      await invoke('plugin:updater|download_and_install');
    } finally {
      unlisten();
    }
    await invoke('plugin:process|restart');
  } catch (err) {
    log.error('[Updater] Startup check failed:', err);
  }
}

/** Schedules the check; the returned function cancels it if it has not started yet. */
export function scheduleUpdateCheck(delayMs = UPDATE_CHECK_DELAY_MS): () => void {
  const timer = setTimeout(() => {
    void checkForUpdateAtStartup({ invoke: bridgeInvoke, listen: bridgeListen, log: console });
  }, delayMs);
  return () => clearTimeout(timer);
}
