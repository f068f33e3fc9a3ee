import { afterEach, expect, it, vi } from 'vitest';
import { lineBatch } from './lineBatch';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

it('hands the lines of one frame over together, in order, once', async () => {
  const apply = vi.fn();
  const batch = lineBatch<number>(apply, 100);
  for (let i = 0; i < 40; i++) batch.push(i);
  expect(apply).not.toHaveBeenCalled();
  await nextFrame();
  await nextFrame();
  expect(apply.mock.calls).toEqual([[Array.from({ length: 40 }, (_, i) => i)]]);

  // Lines that only pass through the list wait no longer than those that stay.
  for (let i = 0; i < 1000; i++) batch.push(i);
  batch.flush();
  expect(apply).toHaveBeenCalledTimes(2);
  const kept = apply.mock.calls[1][0] as number[];
  expect(kept.length).toBeGreaterThanOrEqual(100);
  expect(kept.length).toBeLessThanOrEqual(200);
  expect(kept[kept.length - 1]).toBe(999);
  expect(kept).toEqual(Array.from({ length: kept.length }, (_, i) => 1000 - kept.length + i));
  await nextFrame();
  expect(apply).toHaveBeenCalledTimes(2);
});

it('still takes lines in while the window draws no frames', () => {
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', () => 1);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  const apply = vi.fn();
  const batch = lineBatch<string>(apply, 0);
  batch.push('a');
  batch.push('b');
  vi.advanceTimersByTime(249);
  expect(apply).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  // Even with a limit of 0 the lines go in: they set what the screen's status pills say.
  expect(apply.mock.calls).toEqual([[['a', 'b']]]);
});
