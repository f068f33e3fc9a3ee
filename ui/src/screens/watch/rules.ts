// The Watch Together screen's rules, apart from React: the queue's groups, the random pick and the
// shuffle, where a dropped row lands, and the hotkey capture.
import type { VideoEntry } from '../../api/watch';

export const isUpcoming = (e: VideoEntry) => e.approved && !e.played;

/** Pending first in the table, then the upcoming entries; played ones only counted. */
export function groups(queue: VideoEntry[]) {
  return {
    pending: queue.filter((e) => !e.approved),
    upcoming: queue.filter(isUpcoming),
    played: queue.filter((e) => e.played),
  };
}

/** A whole number from 0 to n - 1; `random` gives [0, 1). */
const draw = (n: number, random: () => number) => Math.min(n - 1, Math.floor(random() * n));

/** The id to move to the front: one of the upcoming entries after the current one. */
export function randomPick(upcoming: VideoEntry[], random: () => number = Math.random): string | null {
  if (upcoming.length < 2) return null;
  const rest = upcoming.slice(1);
  return rest[draw(rest.length, random)].id;
}

/** The upcoming entries shuffled by Fisher-Yates, as the order to give them. */
export function shuffled(upcoming: VideoEntry[], random: () => number = Math.random): VideoEntry[] {
  const copy = [...upcoming];
  for (let i = copy.length - 1; i >= 1; i--) {
    const j = draw(i + 1, random);
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

/** The position in the whole queue a row dropped on `targetId` moves to; null when it stays. */
export function dropIndex(queue: VideoEntry[], draggedId: string, targetId: string | null): number | null {
  if (targetId === null || targetId === draggedId) return null;
  const at = queue.findIndex((e) => e.id === targetId);
  return at < 0 ? null : at;
}

export interface CaptureKey {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const MODIFIERS = ['Control', 'Shift', 'Alt', 'Meta'] as const;

/**
 * The key list after one more key went down: the modifiers held or pressed, each once and in their
 * order, then the keys pressed so far. A letter is upper-cased; the space bar is "Space", the name
 * the back end's hotkey parser knows.
 */
export function addCapturedKey(keys: string[], e: CaptureKey): string[] {
  const held = new Set(keys);
  const flags = { Control: e.ctrlKey, Shift: e.shiftKey, Alt: e.altKey, Meta: e.metaKey };
  for (const m of MODIFIERS) if (flags[m] || e.key === m) held.add(m);
  const modifiers = MODIFIERS.filter((m) => held.has(m));
  const others = keys.filter((k) => !(MODIFIERS as readonly string[]).includes(k));
  if (!(MODIFIERS as readonly string[]).includes(e.key)) {
    const name = e.key === ' ' ? 'Space' : e.key.length === 1 ? e.key.toUpperCase() : e.key;
    if (!others.includes(name)) others.push(name);
  }
  return [...modifiers, ...others];
}

/** The video site's small thumbnail of a video. */
export const thumbnailUrl = (videoId: string) => `https://i.ytimg.com/vi/${encodeURIComponent(videoId)}/default.jpg`;
