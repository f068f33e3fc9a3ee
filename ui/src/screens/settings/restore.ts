// What the Settings screen loads when it opens. The steps run in turn inside one failure guard;
// a command the back end does not have yet skips only its own step.
import { isMissingCommand } from './rules';

export type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface TwitchAuth {
  connected: boolean;
  user_name?: string | null;
  broadcaster_type?: string | null;
}

export interface BotAuth {
  connected: boolean;
  bot_username?: string | null;
  user_name?: string | null;
}

export interface SavedObsConfig {
  host: string;
  port: number;
  password: string | null;
}

export interface RestoreSink {
  twitch(auth: TwitchAuth): void;
  delay(seconds: number): void;
  bot(name: string): void;
  obsForm(cfg: SavedObsConfig): void;
  hue(connected: boolean, bridgeIp: string | null): void;
  youtube(connected: boolean): void;
  hotkey(text: string): void;
  spotify(connected: boolean): void;
  done(): void;
}

export function botName(auth: BotAuth): string {
  return auth.bot_username ?? auth.user_name ?? '';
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
      const auth = await invoke<TwitchAuth>('restore_twitch');
      if (!auth?.connected) return;
      sink.twitch(auth);
      if (auth.broadcaster_type === 'partner') {
        try {
          sink.delay(await invoke<number>('get_divede_delay'));
        } catch (err) {
          log.warn('Could not fetch stream delay:', err);
        }
      }
      try {
        const chat = await invoke<{ connected?: boolean }>('get_chat_status');
        if (!chat?.connected) {
          await invoke('connect_twitch_chat');
          log.log('✅ Twitch chat connected on Settings restore');
        }
      } catch (err) {
        log.warn('⚠️ Could not connect Twitch chat:', err);
      }
    });
    try {
      const bot = await invoke<BotAuth>('restore_twitch_bot');
      if (bot?.connected) sink.bot(botName(bot));
    } catch (err) {
      log.warn('Could not restore bot account:', err);
    }
    await step(async () => {
      sink.obsForm(await invoke<SavedObsConfig>('get_saved_obs_config'));
    });
    await step(async () => {
      const hue = await invoke<{ connected?: boolean; bridge_ip?: string | null }>('get_hue_status');
      sink.hue(!!hue?.connected, hue?.bridge_ip ?? null);
    });
    await step(async () => {
      const yt = await invoke<{ api_key?: string; video_id?: string }>('get_youtube_settings');
      const status = await invoke<{ connected?: boolean; connecting?: boolean }>('get_youtube_chat_status');
      sink.youtube(!!status?.connected);
      if (yt?.api_key && yt?.video_id && !status?.connected && !status?.connecting) {
        log.log('🔴 [YouTube] Settings: Auto-reconnecting...');
        try {
          await invoke('connect_youtube_chat', { apiKey: yt.api_key, videoId: yt.video_id });
          log.log('✅ [YouTube] Settings: reconnected');
        } catch (err) {
          log.error('❌ [YouTube] Settings: reconnect failed:', err);
        }
      }
    });
    await step(async () => {
      sink.hotkey(await invoke<string>('get_focus_mode_hotkey'));
    });
    await step(async () => {
      const state = await invoke<{ connected?: boolean; is_connected?: boolean }>('get_spotify_state');
      await invoke('get_spotify_client_id');
      sink.spotify(!!(state?.connected ?? state?.is_connected));
    });
  } catch (err) {
    log.error('Failed to restore connection state:', err);
  } finally {
    sink.done();
  }
}
