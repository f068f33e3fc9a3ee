// Channel points: the channel's custom rewards and their waiting redemptions, the reward
// configurations that wire a reward to an OBS or Hue scene, the scene-switch queue and the stack
// of light-scene changes with their histories, the scene-switch chaos mode, and EventSub.
import { invoke } from '../bridge';

/** A reward the application may manage. */
export interface CustomReward {
  id: string;
  title: string;
  cost: number;
  prompt: string | null;
  is_enabled: boolean;
  is_user_input_required: boolean;
  /** "#RRGGBB". */
  background_color: string;
  should_redemptions_skip_request_queue: boolean;
}

/** The `request` of create_custom_reward. */
export interface CreateRewardRequest {
  title: string;
  cost: number;
  prompt: string | null;
  is_user_input_required: boolean;
  background_color: string;
  is_enabled: boolean;
  should_redemptions_skip_request_queue: boolean;
}

/** The `request` of update_custom_reward: a null leaves that setting as it is. */
export interface UpdateRewardRequest {
  id: string;
  title: string | null;
  cost: number | null;
  prompt: string | null;
  is_enabled: boolean | null;
  background_color: string | null;
  should_redemptions_skip_request_queue: boolean | null;
}

/** A redemption waiting for the streamer. */
export interface Redemption {
  id: string;
  reward_id: string;
  user_name: string;
  reward_title: string;
  reward_cost: number;
  /** "UNFULFILLED", "FULFILLED" or "CANCELED". */
  status: string;
  /** RFC 3339. */
  redeemed_at: string;
  user_input: string | null;
}

export type RedemptionStatus = 'FULFILLED' | 'CANCELED';

export interface SceneSwitchConfig {
  reward_id: string;
  reward_title: string;
  /** Null: the viewer's input names the scene. */
  target_scene: string | null;
  auto_fulfill: boolean;
  /** Null: the switch is permanent. */
  duration_seconds: number | null;
  return_scene: string | null;
}

export interface SmartHomeConfig {
  reward_id: string;
  reward_title: string;
  /** Null: the viewer's input names the scene. */
  hue_scene_id: string | null;
  hue_group_id: string | null;
  auto_fulfill: boolean;
  /** Null: the change is permanent. */
  duration_seconds: number | null;
  return_scene_id: string | null;
}

export interface QueuedSceneSwitch {
  id: string;
  redemption_id: string;
  reward_id: string;
  reward_title: string;
  user_name: string;
  target_scene: string;
  duration_seconds: number | null;
  /** Whole seconds since 1970. */
  queued_at: number;
  status: 'pending' | 'queued' | 'active' | 'completed' | 'skipped' | 'failed';
  /** Why OBS refused a failed switch; null otherwise (absent in entries stored before it existed). */
  error?: string | null;
}

export interface SceneSwitchQueueStatus {
  master_scene: string | null;
  current_scene: string | null;
  active_switch: QueuedSceneSwitch | null;
  queue: QueuedSceneSwitch[];
  pending_approval: QueuedSceneSwitch[];
  /** Newest first. */
  history: QueuedSceneSwitch[];
}

export interface SceneChangeHistoryEntry {
  id: string;
  redemption_id: string;
  user_name: string;
  scene_id: string;
  duration_seconds: number | null;
  /** Whole seconds since 1970. */
  completed_at: number;
  was_temporary: boolean;
}

export interface ActiveSceneChangeInfo {
  redemption_id: string;
  activated_scene_id: string;
  previous_scene_id: string;
  remaining_seconds: number;
  user_name: string;
}

/** A return of the lights that the bridge has not taken yet; tried again with back-off. */
export interface PendingRestoreInfo {
  redemption_id: string;
  scene_id: string;
  /** Attempts the bridge did not take. */
  failures: number;
  /** Whole seconds until the next attempt. */
  next_attempt_seconds: number;
  error: string;
}

export interface SmartHomeQueueStatus {
  master_scene: string | null;
  current_scene: string | null;
  /** Oldest first. */
  active_changes: ActiveSceneChangeInfo[];
  /** Newest first. */
  history: SceneChangeHistoryEntry[];
  /** Present only while a restore waits for the bridge. */
  pending_restore?: PendingRestoreInfo;
}

/** The `config` of register_tts_reward. */
export interface TTSRewardConfig {
  reward_id: string;
  reward_title: string;
  auto_fulfill: boolean;
  voice_rate: number;
  voice_pitch: number;
  volume: number;
  profanity_filter: boolean;
}

export const getCustomRewards = () => invoke('get_custom_rewards');
export const createCustomReward = (request: CreateRewardRequest) => invoke('create_custom_reward', { request });
export const updateCustomReward = (request: UpdateRewardRequest) => invoke('update_custom_reward', { request });
export const deleteCustomReward = (rewardId: string) => invoke('delete_custom_reward', { rewardId });
export const getRedemptions = () => invoke('get_redemptions');
export const updateRedemptionStatus = (rewardId: string, redemptionId: string, status: RedemptionStatus) =>
  invoke('update_redemption_status', { rewardId, redemptionId, status });

export const getSceneSwitchConfigs = () => invoke('get_scene_switch_configs');
export const registerSmartHomeReward = (config: SmartHomeConfig) => invoke('register_smart_home_reward', { config });
export const registerTtsReward = (config: TTSRewardConfig) => invoke('register_tts_reward', { config });
export const getSceneSwitchQueueStatus = () => invoke('get_scene_switch_queue_status');
export const getSmartHomeQueueStatus = () => invoke('get_smart_home_queue_status');
/** Switches OBS now; answers the scene switched to. */
export const processSceneSwitchRedemption = (redemptionId: string, rewardId: string, userInput: string | null) =>
  invoke('process_scene_switch_redemption', { redemptionId, rewardId, userInput });

export const getSceneSwitchChaosMode = () => invoke('get_scene_switch_chaos_mode_setting');
export const setSceneSwitchChaosMode = (enabled: boolean) => invoke('set_scene_switch_chaos_mode_setting', { enabled });

/** Starts a connection attempt; true means only that it was started. */
export const startEventSub = () => invoke('start_eventsub');
export const isEventSubConnected = () => invoke('is_eventsub_connected');
/** The back end's event with what is_eventsub_connected answers, on every change. */
export const EVENTSUB_STATUS_EVENT = 'eventsub-status-changed';
