// The watch-together queue ("watch_queue.json"), its settings and the watch page's address.
import { invoke } from '../bridge';

export type Platform = 'YouTube' | 'Unknown';

export interface VideoEntry {
  id: string;
  /** The link as it was submitted. */
  url: string;
  video_id: string;
  platform: Platform;
  /** Null when the look-up gave none. */
  title: string | null;
  submitted_by: string;
  approved: boolean;
  played: boolean;
}

export interface QueueState {
  /** In play order, pending and played entries included. */
  queue: VideoEntry[];
  /** The first entry that is approved and not played. */
  current: VideoEntry | null;
  is_playing: boolean;
  /** Percent, 0 to 100. */
  volume: number;
}

export interface WatchSettings {
  trigger_command: string;
  require_approval: boolean;
  auto_mute_mic: boolean;
  mic_source_name: string;
  audio_source_name: string;
  auto_restore_audio: boolean;
  ptt_enabled: boolean;
  ptt_hotkey: string;
  /** Percent by which push-to-talk lowers the video's sound. */
  ptt_duck_volume: number;
}

/** What the screen uses until the settings arrive. */
export const DEFAULT_WATCH_SETTINGS: WatchSettings = {
  trigger_command: '!watch',
  require_approval: true,
  auto_mute_mic: false,
  mic_source_name: 'Mic/Aux',
  audio_source_name: 'Browser',
  auto_restore_audio: false,
  ptt_enabled: true,
  ptt_hotkey: 'Control+Shift+Space',
  ptt_duck_volume: 20,
};

export const getWatchQueue = () => invoke('get_watch_queue');
export const getWatchSettings = () => invoke('get_watch_settings');
export const saveWatchSettings = (settings: WatchSettings) => invoke('save_watch_settings', { settings });
export const getWatchOverlayUrl = () => invoke('get_watch_overlay_url');
export const addToQueue = (url: string, submittedBy: string, autoApprove: boolean) =>
  invoke('add_to_queue', { url, submittedBy, autoApprove });
export const approveVideo = (videoId: string) => invoke('approve_video', { videoId });
export const removeFromQueue = (videoId: string) => invoke('remove_from_queue', { videoId });
export const reorderQueueVideo = (videoId: string, newIndex: number) => invoke('reorder_queue_video', { videoId, newIndex });
export const skipVideo = () => invoke('skip_video');
export const clearPlayedVideos = () => invoke('clear_played_videos');
export const setWatchVolume = (volume: number) => invoke('set_watch_volume', { volume });
export const toggleWatchPlayback = () => invoke('toggle_watch_playback');
