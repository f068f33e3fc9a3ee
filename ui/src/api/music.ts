// The song-request queue: the songs viewers and the streamer asked for, the current one and the
// player's volume and stream mute ("music_state.json"), played by the music overlay page.
import { invoke } from '../bridge';

export interface Song {
  id: string;
  title: string;
  artist: string;
  /** 0 when unknown. */
  durationSeconds: number;
  /** Empty when none. */
  thumbnailUrl: string;
  sourceUrl: string;
  sourceType: 'youtube';
  requestedBy: string;
  /** RFC 3339, UTC. */
  requestedAt: string;
}

export interface MusicQueueState {
  queue: Song[];
  currentSong: Song | null;
  isPlaying: boolean;
  /** Per cent, 0 to 100. */
  volume: number;
  /** The player plays at volume 0 while set. */
  divedeMuted: boolean;
  positionSeconds: number;
  /** Oldest first. */
  history: Song[];
}

/** Who the screen's own requests are from. */
export const STREAMER_REQUESTER = 'Divedeer';

export const initMusicState = () => invoke('init_music_state');
export const getMusicState = () => invoke('get_music_state');
export const getMusicHistory = () => invoke('get_music_history');
export const addSongToQueue = (url: string) => invoke('add_song_to_queue', { url, requestedBy: STREAMER_REQUESTER });
export const removeSongFromQueue = (songId: string) => invoke('remove_song_from_queue', { songId });
export const reorderQueue = (songId: string, newIndex: number) => invoke('reorder_queue', { songId, newIndex });
export const clearQueue = () => invoke('clear_queue');
export const skipSong = () => invoke('skip_song');
export const togglePlayback = () => invoke('toggle_playback');
export const setMusicVolume = (volume: number) => invoke('set_music_volume', { volume });
export const toggleDivedeMute = () => invoke('toggle_divede_mute');
export const getMusicOverlayUrl = () => invoke('get_music_overlay_url');
