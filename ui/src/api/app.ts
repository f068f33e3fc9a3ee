// Application information.
import { invoke } from '../bridge';

/** A damaged data file that the back end moved aside in this run: the file, and its kept copy. */
export interface SetAsideFile {
  file: string;
  copy: string;
}

/** What the back end emits, with a SetAsideFile, each time it moves a damaged file aside. */
export const SET_ASIDE_EVENT = 'data-file-set-aside';

export const getAppVersion = () => invoke('get_app_version');
export const getSetAsideFiles = () => invoke('get_set_aside_files');
