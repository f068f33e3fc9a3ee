// Stream tools: focus mode's hiding and showing of the other applications.
import { invoke } from '../bridge';

export const hideOtherApps = () => invoke('hide_other_apps');
export const restoreAllApps = () => invoke('restore_all_apps');
/** Clears the back end's focus state; it then tells its listeners the overlay closed. */
export const notifyFocusModeClosed = () => invoke('notify_focus_mode_closed');
