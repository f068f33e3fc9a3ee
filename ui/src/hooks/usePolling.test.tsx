import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePolling, type PollingOptions } from './usePolling';
import { controlVisibility } from './testVisibility';

function Poller({ fn, options }: { fn: () => void; options?: PollingOptions }) {
  usePolling(fn, 1000, options);
  return null;
}

let visibility: ReturnType<typeof controlVisibility>;
const show = (state: DocumentVisibilityState) => visibility.show(state);

beforeEach(() => {
  vi.useFakeTimers();
  visibility = controlVisibility();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe('usePolling', () => {
  it.each([
    ['runs at once, then every period', {}, [1, 1, 4]],
    ['waits a period first when not immediate', { immediate: false }, [0, 0, 3]],
    ['runs nothing while inactive', { active: false }, [0, 0, 0]],
  ])('%s', (_label, options: PollingOptions, counts) => {
    const fn = vi.fn();
    render(<Poller fn={fn} options={options} />);
    const seen = [fn.mock.calls.length];
    tick(999);
    seen.push(fn.mock.calls.length);
    tick(2001);
    seen.push(fn.mock.calls.length);
    expect(seen).toEqual(counts);
  });

  it('stops while the page is hidden, runs at once when shown, and stops for good on unmount', () => {
    const fn = vi.fn();
    const { unmount } = render(<Poller fn={fn} options={{ immediate: false }} />);
    tick(1000);
    expect(fn).toHaveBeenCalledTimes(1);

    show('hidden');
    tick(5000);
    expect(fn).toHaveBeenCalledTimes(1);

    show('visible');
    expect(fn).toHaveBeenCalledTimes(2);
    show('visible');
    expect(fn).toHaveBeenCalledTimes(2);
    tick(1000);
    expect(fn).toHaveBeenCalledTimes(3);

    unmount();
    show('hidden');
    show('visible');
    tick(5000);
    expect(fn).toHaveBeenCalledTimes(3);
  });

  it('starts only once shown when mounted on a hidden page, and calls the latest function', () => {
    visibility.startAs('hidden');
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Poller fn={first} />);
    tick(3000);
    rerender(<Poller fn={second} />);
    show('visible');
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
  });
});
