import { expect, it } from 'vitest';
import type { VideoEntry } from '../../api/watch';
import { addCapturedKey, dropIndex, randomPick, shuffled, type CaptureKey } from './rules';

const entry = (id: string): VideoEntry => ({
  id,
  url: `https://youtu.be/${id}`,
  video_id: id,
  platform: 'YouTube',
  title: null,
  submitted_by: 'viewer',
  approved: true,
  played: false,
});

it('picks at random only among the entries after the current one', () => {
  const two = [entry('a'), entry('b')];
  for (const r of [0, 0.5, 0.999]) expect(randomPick(two, () => r)).toBe('b');
  expect(randomPick([entry('a')], () => 0)).toBeNull();
  expect(randomPick([entry('a'), entry('b'), entry('c')], () => 0.99)).toBe('c');
});

it('shuffles by Fisher-Yates, swapping each position with one drawn up to it', () => {
  const list = ['a', 'b', 'c', 'd'].map(entry);
  // Draws of 0 swap each position with the first: a b c d -> d b c a -> c b d a -> b c d a.
  expect(shuffled(list, () => 0).map((e) => e.id)).toEqual(['b', 'c', 'd', 'a']);
  // Draws just below 1 keep every position.
  expect(shuffled(list, () => 0.9999).map((e) => e.id)).toEqual(['a', 'b', 'c', 'd']);
  expect(list.map((e) => e.id)).toEqual(['a', 'b', 'c', 'd']);
});

it('drops a row at the target position of the whole queue', () => {
  const queue = ['p', 'a', 'b', 'c'].map(entry);
  expect(dropIndex(queue, 'a', 'c')).toBe(3);
  expect(dropIndex(queue, 'c', 'a')).toBe(1);
  expect(dropIndex(queue, 'a', 'a')).toBeNull();
  expect(dropIndex(queue, 'a', null)).toBeNull();
});

it('captures modifiers once in their order, then the keys, a letter upper-cased', () => {
  const key = (k: string, held: Partial<CaptureKey> = {}): CaptureKey => ({
    key: k,
    ctrlKey: false,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...held,
  });
  let keys: string[] = [];
  keys = addCapturedKey(keys, key('Control', { ctrlKey: true }));
  keys = addCapturedKey(keys, key('Shift', { ctrlKey: true, shiftKey: true }));
  keys = addCapturedKey(keys, key('k', { ctrlKey: true, shiftKey: true }));
  expect(keys.join('+')).toBe('Control+Shift+K');
  expect(addCapturedKey([], key(' ', { metaKey: true, altKey: true })).join('+')).toBe('Alt+Meta+Space');
  expect(addCapturedKey(['Shift', 'K'], key('F5', { ctrlKey: true }))).toEqual(['Control', 'Shift', 'K', 'F5']);
});
