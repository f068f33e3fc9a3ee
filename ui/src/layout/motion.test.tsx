import { act, cleanup, render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MOTION_STEP_MS, PULSE, PULSE_LOW, TURN, pulseOpacity, turnDegrees, useMotion, type Motion } from './motion';
import { controlVisibility } from '../hooks/testVisibility';

function Moving({ motion, active, testId }: { motion: Motion; active?: boolean; testId: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  useMotion(ref, motion, active);
  return <span ref={ref} data-testid={testId} />;
}

let visibility: ReturnType<typeof controlVisibility>;
const show = (state: DocumentVisibilityState) => visibility.show(state);

beforeEach(() => {
  // A whole step from the clock's origin: the first tick is step 0 of both cycles.
  vi.useFakeTimers({ now: 0 });
  visibility = controlVisibility();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const style = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`)!.style;

describe('the motion clock', () => {
  it('pulses down to its low and back in 2 s, and turns once in 4 s', () => {
    const steps = 2000 / MOTION_STEP_MS;
    expect([pulseOpacity(0), pulseOpacity(steps / 2), pulseOpacity(steps)]).toEqual([1, PULSE_LOW, 1]);
    expect(pulseOpacity(steps / 4)).toBeGreaterThan(PULSE_LOW);
    expect(pulseOpacity(steps / 4)).toBeLessThan(1);
    expect([turnDegrees(0), turnDegrees(steps), turnDegrees(2 * steps)]).toEqual([0, 180, 0]);
  });

  it('steps every moving element in the same tick, and nothing between steps', () => {
    render(
      <>
        <Moving motion={PULSE} testId="badge" />
        <Moving motion={TURN} testId="border" />
      </>,
    );
    expect([style('badge').opacity, style('border').transform]).toEqual(['1', 'rotate(0deg)']);
    const writes: string[] = [];
    const observer = new MutationObserver((records) =>
      records.forEach((r) => writes.push((r.target as HTMLElement).dataset.testid!)),
    );
    observer.observe(document.body, { attributes: true, subtree: true, attributeFilter: ['style'] });

    tick(MOTION_STEP_MS - 1);
    expect(writes).toEqual([]);
    tick(1);
    expect(style('border').transform).toBe(`rotate(${turnDegrees(1)}deg)`);
    expect(style('badge').opacity).toBe(String(pulseOpacity(1)));
    observer.disconnect();
  });

  it('stops while the page is hidden and goes on where the time is when it is shown again', () => {
    render(<Moving motion={TURN} testId="border" />);
    show('hidden');
    const still = style('border').transform;
    tick(10 * MOTION_STEP_MS);
    expect(style('border').transform).toBe(still);
    show('visible');
    expect(style('border').transform).toBe(`rotate(${turnDegrees(10)}deg)`);
  });

  it('leaves an element still and as it was while the motion is off', () => {
    const { rerender } = render(<Moving motion={TURN} active testId="border" />);
    tick(3 * MOTION_STEP_MS);
    expect(style('border').transform).not.toBe('');
    rerender(<Moving motion={TURN} active={false} testId="border" />);
    expect(style('border').transform).toBe('');
    tick(3 * MOTION_STEP_MS);
    expect(style('border').transform).toBe('');
  });
});
