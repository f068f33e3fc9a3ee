// Application information.
import { invoke } from '../bridge';

export const getAppVersion = () => invoke('get_app_version');
