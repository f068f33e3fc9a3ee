// Event hooks: a rule that runs one action when a Twitch event of one type passes its filter,
// kept in "event_hooks.json". Every change answers with the whole file as it now stands.
import { invoke } from '../bridge';

export type EventType = 'subscribe' | 'follow' | 'cheer' | 'raid' | 'redemption';
export type ActionType = 'toggle_filter' | 'toggle_source' | 'switch_scene' | 'play_sound' | 'send_chat' | 'run_automation';

/** Conditions on the event; a key left out sets none. */
export interface EventFilter {
  min_bits?: number;
  min_viewers?: number;
  /** Only that reward's redemptions; written into the file by hand, the screen never sets it. */
  reward_id?: string;
  reward_name?: string;
}

/** The action's parameters; nothing ties them to the action's type. */
export interface ActionConfig {
  source_name?: string;
  filter_name?: string;
  scene_name?: string;
  /** The state a toggle sets (filter enabled, source visible), not the hook's own switch. */
  enabled?: boolean;
  /** Undone after this long; left out, the change stays. */
  duration_seconds?: number;
  chat_message?: string;
  automation_id?: string;
}

export interface EventHook {
  id: string;
  enabled: boolean;
  name: string;
  event_type: EventType;
  event_filter: EventFilter;
  action_type: ActionType;
  action_config: ActionConfig;
}

export interface EventHooksConfig {
  hooks: EventHook[];
}

export const getEventHooks = () => invoke('get_event_hooks');
/** Adds the hook, or replaces the one of its id. */
export const saveEventHook = (hook: EventHook) => invoke('save_event_hook', { hook });
export const toggleEventHook = (hookId: string, enabled: boolean) => invoke('toggle_event_hook', { hookId, enabled });
export const deleteEventHook = (hookId: string) => invoke('delete_event_hook', { hookId });
/** Runs the hook's action at once as "TestUser", switched on or not; answers a line saying so. */
export const testEventHook = (hookId: string) => invoke('test_event_hook', { hookId });
