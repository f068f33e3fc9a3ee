// Pure rules of the Settings screen's YouTube Live row and its dialog.
import type { YouTubeChatStatus, YouTubeSettings } from '../../api/chat';

export const EMPTY_YOUTUBE_FORM: YouTubeSettings = { api_key: '', video_id: '', channel_id: '', enabled: false };

export interface YouTubePanel {
  form: YouTubeSettings;
  /** A "Save & Connect" run is under way. */
  connecting: boolean;
  detecting: boolean;
  dialog: boolean;
  /** The last failed detection or "Save & Connect", until one of them starts again. */
  error: string;
}

export const YOUTUBE_PANEL: YouTubePanel = {
  form: EMPTY_YOUTUBE_FORM,
  connecting: false,
  detecting: false,
  dialog: false,
  error: '',
};

/** The form as loaded: a missing channel reads as empty. */
export function youtubeForm(saved: YouTubeSettings): YouTubeSettings {
  return { ...saved, channel_id: saved.channel_id || '' };
}

export const canSaveAndConnect = (form: YouTubeSettings) => !!form.api_key && !!form.video_id;
export const canDetect = (form: YouTubeSettings) => !!form.api_key && !!form.channel_id;

/** The live chat as the back end has it: connected, and why no line comes although it is. */
export type YouTubeConnection = Pick<YouTubeChatStatus, 'connected' | 'error'>;

/** Connected to a chat that gives lines; one that YouTube says is over is no success. */
export const youtubeLive = (status: YouTubeConnection) => status.connected && !status.error;

/** The row's status line, the first that applies. */
export function youtubeLine(p: Pick<YouTubePanel, 'form' | 'connecting' | 'error'>, status: YouTubeConnection): string {
  if (p.connecting) return 'Connecting...';
  if (status.connected && status.error) return status.error;
  if (status.connected) return p.form.video_id ? `Connected (${p.form.video_id.slice(0, 8)}...)` : 'Connected';
  if (p.error) return p.error;
  if (p.form.api_key) return 'Ready to connect';
  return 'Not configured';
}

/** The configure button's label; whatever it says, it opens the dialog. */
export function youtubeConfigureLabel(p: Pick<YouTubePanel, 'form'>, connected: boolean): string {
  if (connected) return 'Change';
  return canSaveAndConnect(p.form) ? 'Connect' : 'Setup';
}
