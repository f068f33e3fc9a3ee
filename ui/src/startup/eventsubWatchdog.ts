import type { Invoke } from '../api/commands';

// Keeps the two roads of channel-point redemptions alive for the signed-in broadcaster: EventSub
// and the back end's background polling. It follows the sign-in (checked at once and every 30 s),
// starts EventSub once, checks it every 60 s while signed in and restarts it when it stays down,
// and runs the polling while signed in. Its timers are plain ones, not usePolling's, so they keep
// running while the window is hidden or minimised: the stream goes on behind it.

export const SIGN_IN_CHECK_MS = 30000;
export const EVENTSUB_CHECK_MS = 60000;
export const EVENTSUB_RECHECK_MS = 5000;

export interface WatchdogDeps {
  invoke: Invoke;
  /** Where its EventSub checks' answers go: the page's EventSub store. */
  eventSubSeen?(connected: boolean): void;
  log: Pick<Console, 'log' | 'error'>;
  setInterval(fn: () => void, ms: number): number;
  clearInterval(id: number): void;
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

/** Starts the watchdog; the returned function stops it (and the polling it started). */
export function startEventSubWatchdog(deps: WatchdogDeps): () => void {
  const { invoke, log } = deps;
  let stopped = false;
  let signedIn = false;
  let eventSubStarted = false;
  let pollingStarted = false;
  let checkTimer: number | null = null;
  const recheckTimers = new Set<number>();

  const wait = (ms: number) =>
    new Promise<void>((resolve) => {
      const id = deps.setTimeout(() => {
        recheckTimers.delete(id);
        resolve();
      }, ms);
      recheckTimers.add(id);
    });

  const startEventSub = async () => {
    try {
      await invoke('start_eventsub');
      log.log('✅ [Global] EventSub started successfully');
      eventSubStarted = true;
    } catch (err) {
      log.error('[Global] Failed to start EventSub:', err);
    }
  };

  const isConnected = async () => {
    const connected = await invoke('is_eventsub_connected');
    deps.eventSubSeen?.(connected);
    return connected;
  };

  const checkEventSub = async () => {
    try {
      if (await isConnected()) return;
      log.log('🔄 [Global] EventSub not connected, backend auto-reconnect should handle this...');
      await wait(EVENTSUB_RECHECK_MS);
      if (stopped || !signedIn) return;
      if (await isConnected()) return;
      log.log('🔄 [Global] Still disconnected, manually triggering reconnect...');
      await invoke('start_eventsub');
    } catch (err) {
      log.error('[Global] EventSub connection check failed:', err);
    }
  };

  const startPolling = async () => {
    pollingStarted = true;
    try {
      await invoke('start_background_redemption_polling');
      log.log('✅ [Global] Started backend background polling for ALL redemptions:');
      log.log('   → Smart Home (Hue lights)');
      log.log('   → Scene Switching (OBS)');
      log.log('   → TTS (Text-to-Speech)');
    } catch (err) {
      log.log('[Global] Background polling already running:', err);
    }
  };

  const stopPolling = () => {
    if (!pollingStarted) return;
    pollingStarted = false;
    invoke('stop_background_redemption_polling').catch(() => {});
  };

  const signInChanged = (now: boolean) => {
    signedIn = now;
    if (checkTimer !== null) deps.clearInterval(checkTimer);
    checkTimer = null;
    stopPolling();
    if (!now) return;
    if (!eventSubStarted) void startEventSub();
    checkTimer = deps.setInterval(() => void checkEventSub(), EVENTSUB_CHECK_MS);
    void startPolling();
  };

  const checkSignIn = async () => {
    let now = false;
    try {
      now = Boolean((await invoke('restore_twitch'))?.connected);
    } catch {
      now = false;
    }
    if (!stopped && now !== signedIn) signInChanged(now);
  };

  void checkSignIn();
  const signInTimer = deps.setInterval(() => void checkSignIn(), SIGN_IN_CHECK_MS);

  return () => {
    stopped = true;
    deps.clearInterval(signInTimer);
    if (checkTimer !== null) deps.clearInterval(checkTimer);
    for (const id of recheckTimers) deps.clearTimeout(id);
    recheckTimers.clear();
    stopPolling();
  };
}
