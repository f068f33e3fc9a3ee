// What the Settings screen loads when it opens. The steps run in turn inside one failure guard;
// a command the back end does not have yet skips only its own step.
import type { ChatStatus, YouTubeChatStatus, YouTubeSettings } from '../../api/chat';
import type { Invoke } from '../../api/commands';
import type { HueStatus } from '../../api/hue';
import type { SavedObsConfig } from '../../api/obs';
import type { SpotifyState } from '../../api/spotify';
import { useChatConnectionStore, useYouTubeChatStore } from '../../stores/chatStores';
import { useHueStore } from '../../stores/hueStore';
import { useSpotifyStore } from '../../stores/spotifyStore';
import { isMissingCommand } from './rules';
import { youtubeForm } from './youtube';

/** The peers' statuses as the page knows them: asked of the back end only while nothing is known. */
export interface PeerReads {
  chat(): Promise<ChatStatus>;
  hue(): Promise<HueStatus>;
  youtube(): Promise<YouTubeChatStatus>;
  spotify(): Promise<SpotifyState>;
}

/** The stores of the peers, which the back end's events keep. */
export const STORE_READS: PeerReads = {
  chat: () => useChatConnectionStore.getState().current(),
  hue: () => useHueStore.getState().current(),
  youtube: () => useYouTubeChatStore.getState().current(),
  spotify: () => useSpotifyStore.getState().current(),
};

/** Reads straight from the status commands (for tests of the order of steps). */
export function commandReads(invoke: Invoke): PeerReads {
  return {
    chat: () => invoke('get_chat_status'),
    hue: () => invoke('get_hue_status'),
    youtube: () => invoke('get_youtube_chat_status'),
    spotify: () => invoke('get_spotify_state'),
  };
}

// What the screen keeps of the restore: the rows' connections are the peer stores'.
export interface RestoreSink {
  obsForm(cfg: SavedObsConfig): void;
  youtube(form: YouTubeSettings): void;
  hotkey(text: string): void;
  /** The client id last given to the sign-in, when there is one. */
  spotifyClientId(clientId: string): void;
  done(): void;
}

async function step(run: () => Promise<void>): Promise<void> {
  try {
    await run();
  } catch (err) {
    if (!isMissingCommand(err)) throw err;
  }
}

export async function restoreSettingsScreen(
  invoke: Invoke,
  sink: RestoreSink,
  log: Pick<Console, 'log' | 'warn' | 'error'> = console,
  peers: PeerReads = STORE_READS,
) {
  try {
    await step(async () => {
      const auth = await invoke('restore_twitch');
      // The row and a partner's delay card follow the Twitch store, which the restore has updated.
      if (!auth?.connected) return;
      try {
        const chat = await peers.chat();
        if (!chat?.connected) {
          await invoke('connect_twitch_chat');
          log.log('✅ Twitch chat connected on Settings restore');
        }
      } catch (err) {
        log.warn('⚠️ Could not connect Twitch chat:', err);
      }
    });
    try {
      await invoke('restore_twitch_bot');
    } catch (err) {
      log.warn('Could not restore bot account:', err);
    }
    await step(async () => {
      sink.obsForm(await invoke('get_saved_obs_config'));
    });
    await step(async () => {
      await peers.hue();
    });
    await step(async () => {
      const form = youtubeForm(await invoke('get_youtube_settings'));
      const status = await peers.youtube();
      sink.youtube(form);
      if (form.api_key && form.video_id && !status?.connected && !status?.connecting) {
        log.log('🔴 [YouTube] Settings: Auto-reconnecting...');
        try {
          await invoke('connect_youtube_chat');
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
      await peers.spotify();
      const clientId = await invoke('get_spotify_client_id');
      if (clientId) sink.spotifyClientId(clientId);
    });
  } catch (err) {
    log.error('Failed to restore connection state:', err);
  } finally {
    sink.done();
  }
}
