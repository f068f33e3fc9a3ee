import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { HueLight, HueRoom } from '../../api/hue';
import { keyedDebounce, quickScenes, roomLightCount, sceneLook } from './rules';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('sends only the last value of a burst, and each key on its own', () => {
  const send = vi.fn();
  const sends = keyedDebounce<number>(200, send);
  sends.push('1', 40);
  vi.advanceTimersByTime(150);
  sends.push('1', 80);
  vi.advanceTimersByTime(100);
  sends.push('2', 10);
  vi.advanceTimersByTime(99);
  expect(send.mock.calls).toEqual([]);
  vi.advanceTimersByTime(1);
  expect(send.mock.calls).toEqual([['1', 80]]);
  vi.advanceTimersByTime(100);
  expect(send.mock.calls).toEqual([
    ['1', 80],
    ['2', 10],
  ]);
});

it('counts only the room lights the light list holds', () => {
  const light = (id: string) => ({ id }) as HueLight;
  const room = (light_ids: string[]) => ({ light_ids }) as HueRoom;
  expect(roomLightCount(room(['1', '2', '9']), [light('1'), light('2'), light('3')])).toBe(2);
  expect(roomLightCount(room(['7', '8']), [light('1')])).toBe(0);
});

it('shows eight scene buttons and gives them the four looks in turn', () => {
  const scenes = Array.from({ length: 9 }, (_, i) => ({ id: `s${i}`, name: `Scene ${i}`, group: '1' }));
  expect(quickScenes(scenes).map((s) => s.id)).toEqual(['s0', 's1', 's2', 's3', 's4', 's5', 's6', 's7']);
  expect([0, 1, 2, 3, 4].map((i) => sceneLook(i).color)).toEqual(['#8b5cf6', '#06b6d4', '#fbbf24', '#ef4444', '#8b5cf6']);
});
