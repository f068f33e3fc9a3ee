// What the Settings screen loads when it opens. The steps run in turn inside one failure guard;
// a command the back end does not have yet skips only its own step.
import type { YouTubeSettings } from '../../api/chat';
import type { Invoke } from '../../api/commands';
import type { SavedObsConfig } from '../../api/obs';
import type { TwitchBotStatus, TwitchStatus } from '../../api/twitch';
import { isMissingCommand } from './rules';
import { youtubeForm } from './youtube';

export interface RestoreSink {
  twitch(auth: TwitchStatus): void;
  bot(name: string): void;
  obsForm(cfg: SavedObsConfig): void;
  hue(connected: boolean, bridgeIp: string | null): void;
  youtube(form: YouTubeSettings, connected: boolean): void;
  hotkey(text: string): void;
  spotify(connected: boolean, userName: string | null): void;
  /** The client id last given to the sign-in, when there is one. */
  spotifyClientId(clientId: string): void;
  done(): void;
}

export function botName(auth: TwitchBotStatus): string {
  return auth.user_name ?? '';
}

async function step(run: () => Promise<void>): Promise<void> {
  try {
    await run();
  } catch (err) {
    if (!isMissingCommand(err)) throw err;
  }
}

export async function restoreSettingsScreen(invoke: Invoke, sink: RestoreSink, log: Pick<Console, 'log' | 'warn' | 'error'> = console) {
  try {
    await step(async () => {
      const auth = await invoke('restore_twitch');
      if (!auth?.connected) return;
      // A partner's delay is read by its card when it appears, here or after a sign-in.
      sink.twitch(auth);
      try {
        const chat = await invoke('get_chat_status');
        if (!chat?.connected) {
          await invoke('connect_twitch_chat');
          log.log('✅ Twitch chat connected on Settings restore');
        }
      } catch (err) {
        log.warn('⚠️ Could not connect Twitch chat:', err);
      }
    });
    try {
      const bot = await invoke('restore_twitch_bot');
      if (bot?.connected) sink.bot(botName(bot));
    } catch (err) {
      log.warn('Could not restore bot account:', err);
    }
    await step(async () => {
      sink.obsForm(await invoke('get_saved_obs_config'));
    });
    await step(async () => {
      const hue = await invoke('get_hue_status');
      sink.hue(!!hue?.connected, hue?.bridge_ip ?? null);
    });
    await step(async () => {
      const form = youtubeForm(await invoke('get_youtube_settings'));
      const status = await invoke('get_youtube_chat_status');
      sink.youtube(form, !!status?.connected);
      if (form.api_key && form.video_id && !status?.connected && !status?.connecting) {
        log.log('🔴 [YouTube] Settings: Auto-reconnecting...');
        try {
          await invoke('connect_youtube_chat');
          sink.youtube(form, true);
          log.log('🔴 [YouTube] Settings: Auto-reconnected successfully');
        } catch (err) {
          log.error('🔴 [YouTube] Settings: Auto-reconnect failed:', err);
        }
      }
    });
    await step(async () => {
      sink.hotkey(await invoke('get_focus_mode_hotkey'));
    });
    await step(async () => {
      const state = await invoke('get_spotify_state');
      sink.spotify(!!state?.connected, state?.userName ?? null);
      const clientId = await invoke('get_spotify_client_id');
      if (clientId) sink.spotifyClientId(clientId);
    });
  } catch (err) {
    log.error('Failed to restore connection state:', err);
  } finally {
    sink.done();
  }
}
