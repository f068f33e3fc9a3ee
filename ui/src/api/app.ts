// Application information.
import { invoke } from '../bridge';

/** A damaged data file that the back end moved aside in this run: the file, and its kept copy. */
export interface SetAsideFile {
  file: string;
  copy: string;
}

/** What the back end emits, with a SetAsideFile, each time it moves a damaged file aside. */
export const SET_ASIDE_EVENT = 'data-file-set-aside';

/** The system the program was built for: the page names keys and start-up by it. */
export type Platform = 'macos' | 'linux';

export const getAppVersion = () => invoke('get_app_version');
export const getPlatform = () => invoke('get_platform');
export const getSetAsideFiles = () => invoke('get_set_aside_files');
