// The run-of-show timeline: the plan ("timeline_data.json") and its clock. Every command answers
// the whole state after its change.
import { invoke } from '../bridge';

export type TimelineTheme = 'modern' | 'minimal' | 'detailed' | 'neon' | 'light' | 'gradient' | 'graph' | 'glass' | 'ruler';

export interface TimelineSection {
  id: string;
  key: string;
  subkey: string | null;
  start_minutes: number;
  duration_minutes: number;
  /** A CSS colour. */
  color: string;
}

export interface TimelineConfig {
  id: string;
  name: string;
  total_duration_minutes: number;
  sections: TimelineSection[];
  theme: TimelineTheme;
  show_labels: boolean;
  show_time_markers: boolean;
  show_current_section: boolean;
}

export interface TimelineState {
  is_running: boolean;
  elapsed_seconds: number;
  current_section: TimelineSection | null;
  next_section: TimelineSection | null;
  /** 0 to 100. */
  progress_percent: number;
  config: TimelineConfig;
  /** Unix seconds. */
  started_at: number | null;
}

// A type, not an interface: it stands as a command's arguments.
export type NewSection = {
  key: string;
  subkey: string | null;
  startMinutes: number;
  durationMinutes: number;
  color: string;
};

export const timelineInit = () => invoke('timeline_init');
export const timelineGetState = () => invoke('timeline_get_state');
export const timelineStart = () => invoke('timeline_start');
export const timelinePause = () => invoke('timeline_pause');
export const timelineReset = () => invoke('timeline_reset');
export const timelineJumpTo = (seconds: number) => invoke('timeline_jump_to', { seconds });
export const timelineAddSection = (section: NewSection) => invoke('timeline_add_section', section);
export const timelineUpdateSection = (section: TimelineSection) => invoke('timeline_update_section', { section });
export const timelineRemoveSection = (sectionId: string) => invoke('timeline_remove_section', { sectionId });
export const timelineUpdateConfig = (config: TimelineConfig) => invoke('timeline_update_config', { config });
export const timelineSetTheme = (theme: TimelineTheme) => invoke('timeline_set_theme', { theme });
