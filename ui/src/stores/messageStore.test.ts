import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MAX_MESSAGES, MESSAGE_MS, reportFailure, useMessageStore } from './messageStore';

const texts = () => useMessageStore.getState().messages.map((m) => m.text);
const { show, clear, dismiss } = useMessageStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  useMessageStore.setState({ messages: [] });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the message area', () => {
  it('lets a message go after a while, keeps a sticky one until cleared, and a key replaces its message', () => {
    show('Failed to switch scene: No scene was found');
    show('Lost the connection to OBS. Reconnecting…', { key: 'obs-connection', tone: 'warning', sticky: true });
    show('Lost the connection to OBS. Reconnecting…', { key: 'obs-connection', tone: 'warning', sticky: true });
    expect(texts()).toEqual(['Failed to switch scene: No scene was found', 'Lost the connection to OBS. Reconnecting…']);

    vi.advanceTimersByTime(MESSAGE_MS);
    expect(texts()).toEqual(['Lost the connection to OBS. Reconnecting…']);
    clear('obs-connection');
    expect(texts()).toEqual([]);
  });

  it('shows the newest few, and a dismissed one goes at once', () => {
    for (let i = 1; i <= MAX_MESSAGES + 2; i++) show(`failure ${i}`);
    expect(texts()).toEqual(['failure 3', 'failure 4', 'failure 5', 'failure 6']);
    dismiss(useMessageStore.getState().messages[0].id);
    expect(texts()).toEqual(['failure 4', 'failure 5', 'failure 6']);
  });

  it("reports a failure with the words of its log line and the back end's text", () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    reportFailure('Failed to toggle stream:', 'OBS is not connected');
    reportFailure('Failed to set volume:', new Error('Request timed out'), 'volume:Mic/Aux');
    reportFailure('Failed to set volume:', new Error('Request timed out'), 'volume:Mic/Aux');
    expect(error).toHaveBeenCalledWith('Failed to toggle stream:', 'OBS is not connected');
    expect(texts()).toEqual(['Failed to toggle stream: OBS is not connected', 'Failed to set volume: Request timed out']);
  });
});
