// The shell's extensions the page uses: the self-updater, the process restart, the native
// question and folder dialogs and the browser opener.
import { invoke } from '../bridge';

/** What the updater's check answers when there is an update; the check answers null when there is none. */
export interface OfferedUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** One progress event of a download, on "updater-download-progress". */
export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export const DOWNLOAD_PROGRESS_EVENT = 'updater-download-progress';

/** The question dialog: the kind picks the icon (a question without one), the labels name the buttons. */
export type AskOptions = {
  title: string;
  message: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
};

export const checkForUpdate = () => invoke('plugin:updater|check');
export const downloadAndInstallUpdate = () => invoke('plugin:updater|download_and_install');
export const restartApp = () => invoke('plugin:process|restart');
/** True for the confirming button. */
export const ask = (options: AskOptions) => invoke('plugin:dialog|ask', options);
export const chooseFolder = (title: string) => invoke('plugin:dialog|open', { directory: true, title });
export const openInBrowser = (url: string) => invoke('plugin:opener|open_url', { url });
