import type { Invoke } from '../api/commands';
import { invoke as bridgeInvoke } from '../bridge';
import type { YouTubeChatStatus } from '../api/chat';
import { useYouTubeChatStore } from '../stores/chatStores';
import { useOBSStore } from '../stores/obsStore';
import { useSettingsStore } from '../stores/settings';

// Restores the saved connections once at start. Every step is awaited before the next; a failed
// step is only logged, so one missing service (or a command this build does not have yet) never
// keeps the others from coming back.

export interface RestoreDeps {
  invoke: Invoke;
  /** The YouTube chat's status as the page knows it (the YouTube store, read once at start). */
  youtubeStatus?(): Promise<YouTubeChatStatus>;
  loadSettings(): Promise<void>;
  setOBSConnected(connected: boolean): void;
  /** The browser's platform text (navigator.platform). */
  platform: string;
  sleep(ms: number): Promise<void>;
  log: Pick<Console, 'log' | 'warn'>;
}

/** The wait before the speech model loads: longer on a Mac, where the GPU needs time after start. */
export function modelLoadDelayMs(platform: string): number {
  return platform.toUpperCase().includes('MAC') ? 5000 : 1000;
}

export async function runStartupRestore(deps: RestoreDeps): Promise<void> {
  const { invoke, log } = deps;
  log.log('🚀 App startup - restoring connections...');

  try {
    await deps.loadSettings();
    log.log('✅ Settings loaded');
  } catch (err) {
    log.warn('⚠️ Could not load settings:', err);
  }

  try {
    const twitch = await invoke('restore_twitch');
    if (twitch?.connected) {
      log.log('✅ Twitch restored:', twitch.user_name);
      try {
        await invoke('connect_twitch_chat');
        log.log('✅ Twitch chat connected');
      } catch (err) {
        log.warn('⚠️ Could not auto-connect Twitch chat:', err);
      }
    }
  } catch {
    log.log('ℹ️ No saved Twitch connection');
  }

  try {
    const saved = await invoke('get_saved_obs_config');
    if (saved?.host) {
      try {
        await invoke('connect_obs', {
          config: { host: saved.host, port: saved.port, password: saved.password ? saved.password : null },
        });
        log.log('✅ OBS connected');
        deps.setOBSConnected(true);
      } catch {
        log.log('ℹ️ OBS not available (may not be running)');
      }
    }
  } catch {
    log.log('ℹ️ No saved OBS config');
  }

  try {
    await invoke('hue_restore');
    log.log('✅ Hue connection check complete');
  } catch {
    log.log('ℹ️ No saved Hue connection');
  }

  try {
    const youtube = await invoke('get_youtube_settings');
    if (youtube?.api_key && youtube?.video_id) {
      const status = await (deps.youtubeStatus ? deps.youtubeStatus() : invoke('get_youtube_chat_status'));
      if (!status?.connected && !status?.connecting) {
        log.log('🔴 [YouTube] Auto-connecting at startup...');
        await invoke('connect_youtube_chat');
        log.log('✅ YouTube chat connected');
      }
    }
  } catch (err) {
    log.log('ℹ️ YouTube auto-connect not available:', err);
  }

  try {
    const whisper = await invoke('get_whisper_settings');
    if (whisper?.auto_load_model) {
      const status = await invoke('get_whisper_status');
      if (status?.model_loaded) {
        log.log('✅ Whisper model already loaded');
      } else {
        const delay = modelLoadDelayMs(deps.platform);
        log.log(`🔄 Auto-loading Whisper model in ${delay / 1000}s:`, whisper.model_size);
        await deps.sleep(delay);
        let loaded = false;
        try {
          await invoke('load_whisper_model', { modelSize: whisper.model_size });
          log.log('✅ Whisper model loaded:', whisper.model_size);
          loaded = true;
        } catch (err) {
          log.warn('⚠️ Could not auto-load Whisper model:', err);
        }
        if (loaded) {
          try {
            await invoke('register_dictation_hotkey', { hotkey: whisper.dictation_hotkey });
            log.log('✅ Dictation hotkey registered:', whisper.dictation_hotkey);
          } catch (err) {
            log.warn('⚠️ Could not register dictation hotkey:', err);
          }
        }
      }
    }
  } catch (err) {
    log.log('ℹ️ Whisper auto-load not available:', err);
  }

  log.log('🚀 App startup complete');
}

/** The restore as the page root runs it, on the real bridge and stores. */
export function restoreConnections(): Promise<void> {
  return runStartupRestore({
    invoke: bridgeInvoke,
    youtubeStatus: () => useYouTubeChatStore.getState().current(),
    loadSettings: () => useSettingsStore.getState().loadSettings(),
    setOBSConnected: (connected) => useOBSStore.getState().setConnected(connected),
    platform: typeof navigator !== 'undefined' ? navigator.platform : '',
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    log: console,
  });
}
