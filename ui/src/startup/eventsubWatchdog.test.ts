import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EVENTSUB_CHECK_MS, EVENTSUB_RECHECK_MS, SIGN_IN_CHECK_MS, startEventSubWatchdog } from './eventsubWatchdog';

// A back end whose sign-in and EventSub state the test sets, recording every call.
function backEnd(initial: Partial<{ signedIn: boolean; eventsub: boolean; failStart: boolean }>) {
  const state = { signedIn: false, eventsub: false, failStart: false, ...initial };
  const calls: string[] = [];
  const lines: string[] = [];
  const seen: boolean[] = [];
  const invoke = (async (name: string) => {
    calls.push(name);
    switch (name) {
      case 'restore_twitch':
        return { connected: state.signedIn };
      case 'start_eventsub':
        if (state.failStart) throw 'Not authenticated';
        return true;
      case 'is_eventsub_connected':
        return state.eventsub;
      case 'start_background_redemption_polling':
      case 'stop_background_redemption_polling':
        return null;
      default:
        throw `Command ${name} not found`;
    }
  }) as never;
  const text = (a: unknown[]) => a.map(String).join(' ');
  const stop = startEventSubWatchdog({
    invoke,
    eventSubSeen: (connected) => seen.push(connected),
    log: { log: (...a: unknown[]) => lines.push(text(a)), error: (...a: unknown[]) => lines.push(text(a)) },
    setInterval: (fn, ms) => setInterval(fn, ms) as unknown as number,
    clearInterval: (id) => clearInterval(id),
    setTimeout: (fn, ms) => setTimeout(fn, ms) as unknown as number,
    clearTimeout: (id) => clearTimeout(id),
  });
  const count = (name: string) => calls.filter((c) => c === name).length;
  return { state, calls, lines, seen, stop, count };
}

describe('the EventSub watchdog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks for the sign-in at once, then starts EventSub once and the polling while signed in', async () => {
    const b = backEnd({ signedIn: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.calls).toEqual(['restore_twitch', 'start_eventsub', 'start_background_redemption_polling']);
    expect(b.lines).toContain('✅ [Global] EventSub started successfully');
    expect(b.lines).toContain('   → TTS (Text-to-Speech)');

    // Signed out: the polling stops, EventSub is left alone.
    b.state.signedIn = false;
    await vi.advanceTimersByTimeAsync(SIGN_IN_CHECK_MS);
    expect(b.count('stop_background_redemption_polling')).toBe(1);

    // Signed in again: the polling starts at once, EventSub gets no second start from here.
    b.state.signedIn = true;
    await vi.advanceTimersByTimeAsync(SIGN_IN_CHECK_MS);
    expect(b.count('start_background_redemption_polling')).toBe(2);
    expect(b.count('start_eventsub')).toBe(1);

    b.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(b.count('stop_background_redemption_polling')).toBe(2);
    const before = b.calls.length;
    await vi.advanceTimersByTimeAsync(5 * EVENTSUB_CHECK_MS);
    expect(b.calls.length).toBe(before);
  });

  it('restarts EventSub only when it is still down five seconds after a failed check', async () => {
    const b = backEnd({ signedIn: true, eventsub: true });
    await vi.advanceTimersByTimeAsync(EVENTSUB_CHECK_MS);
    expect(b.count('is_eventsub_connected')).toBe(1);
    expect(b.count('start_eventsub')).toBe(1);

    // Down, back within five seconds: no new start.
    b.state.eventsub = false;
    await vi.advanceTimersByTimeAsync(EVENTSUB_CHECK_MS);
    expect(b.lines).toContain('🔄 [Global] EventSub not connected, backend auto-reconnect should handle this...');
    b.state.eventsub = true;
    await vi.advanceTimersByTimeAsync(EVENTSUB_RECHECK_MS);
    expect(b.count('start_eventsub')).toBe(1);

    // Down and still down: started again.
    b.state.eventsub = false;
    await vi.advanceTimersByTimeAsync(EVENTSUB_CHECK_MS + EVENTSUB_RECHECK_MS);
    expect(b.lines).toContain('🔄 [Global] Still disconnected, manually triggering reconnect...');
    expect(b.count('start_eventsub')).toBe(2);
    // Every answer of its checks went to the EventSub store, in turn.
    expect(b.seen).toEqual([true, false, true, false, false]);
    b.stop();
  });

  it('retries a failed EventSub start only after a new sign-in', async () => {
    const b = backEnd({ signedIn: true, failStart: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.lines).toContain('[Global] Failed to start EventSub: Not authenticated');
    b.state.failStart = false;
    await vi.advanceTimersByTimeAsync(SIGN_IN_CHECK_MS);
    expect(b.count('start_eventsub')).toBe(1);
    b.state.signedIn = false;
    await vi.advanceTimersByTimeAsync(SIGN_IN_CHECK_MS);
    b.state.signedIn = true;
    await vi.advanceTimersByTimeAsync(SIGN_IN_CHECK_MS);
    expect(b.count('start_eventsub')).toBe(2);
    b.stop();
  });
});
