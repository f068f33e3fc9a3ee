// Text to speech: the queue of viewer messages, its settings, counters and history.
import { invoke } from '../bridge';

/** One queued message; `queued_at` is Unix seconds (the test message carries milliseconds). */
export interface TTSRedemption {
  id: string;
  user_name: string;
  text: string;
  reward_id: string;
  reward_title: string;
  cost: number;
  queued_at: number;
}

/** "tts_settings.json". */
export interface TTSSettings {
  enabled: boolean;
  voice_rate: number;
  voice_pitch: number;
  volume: number;
  queue_enabled: boolean;
  max_queue_length: number;
  profanity_filter: boolean;
  chaos_mode: boolean;
}

export interface TTSStats {
  total_redemptions: number;
  pending_count: number;
  completed_count: number;
  total_points_spent: number;
}

/** One spoken message; `completed_at` is Unix seconds. */
export interface TTSHistoryEntry {
  id: string;
  user_name: string;
  text: string;
  reward_title: string;
  cost: number;
  completed_at: number;
}

export const ttsEnqueueRedemption = (redemption: TTSRedemption) => invoke('tts_enqueue_redemption', { redemption });
/** Speaks the oldest message and answers it once it has been heard; null for an empty queue. */
export const ttsProcessNext = () => invoke('tts_process_next');
export const ttsGetQueue = () => invoke('tts_get_queue');
export const ttsRemoveFromQueue = (id: string) => invoke('tts_remove_from_queue', { id });
export const ttsGetSettings = () => invoke('tts_get_settings');
export const ttsSaveSettings = (settings: TTSSettings) => invoke('tts_save_settings', { settings });
export const ttsGetHistory = () => invoke('tts_get_history');
