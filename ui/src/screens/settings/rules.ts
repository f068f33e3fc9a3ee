// Pure rules of the Settings screen: masking of connection addresses, the delay texts, and the
// hotkey text built from a key capture.

export const MASK_CHAR = '█';
export const MASK_MAX = 12;

/** The sensitive text replaced by blocks, one per character, at most twelve. */
export function maskText(text: string): string {
  return MASK_CHAR.repeat(Math.min([...text].length, MASK_MAX));
}

/** The line under "Broadcast Delay": "No delay", else "2m 15s delay". */
export function delayText(seconds: number): string {
  if (seconds <= 0) return 'No delay';
  return `${Math.floor(seconds / 60)}m ${seconds % 60}s delay`;
}

/** The reading beside the slider: minutes, a colon and two-digit seconds. */
export function delayClock(seconds: number): string {
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift', 'OS']);

/** The keys held so far, modifiers first in their fixed order, then the pressed key if it is not one. */
export function captureKeys(e: KeyLike): string[] {
  const keys: string[] = [];
  if (e.metaKey) keys.push('Command');
  if (e.ctrlKey) keys.push('Control');
  if (e.altKey) keys.push('Option');
  if (e.shiftKey) keys.push('Shift');
  if (!MODIFIER_KEYS.has(e.key)) keys.push(e.key.length === 1 ? e.key.toUpperCase() : e.key);
  return keys;
}

const MODIFIER_NAMES = new Set(['Command', 'Control', 'Option', 'Shift']);

/** The hotkey text to save on release, or null while only modifiers are held. */
export function hotkeyFromKeys(keys: string[]): string | null {
  if (keys.length === 0 || MODIFIER_NAMES.has(keys[keys.length - 1])) return null;
  return keys.join('+');
}

export type RevealState = 'hidden' | 'armed' | 'revealed';
export const REVEAL_ARM_MS = 3000;

/** One click of the reveal button: two clicks reveal, one hides again. */
export function nextReveal(state: RevealState): RevealState {
  if (state === 'hidden') return 'armed';
  if (state === 'armed') return 'revealed';
  return 'hidden';
}

export function revealTooltip(state: RevealState): string {
  if (state === 'armed') return 'Click again to reveal';
  if (state === 'revealed') return 'Hide';
  return 'Show (click twice)';
}

export interface UpdateRowState {
  version: string;
  offered: string | null;
  upToDate: boolean;
  percent: number | null;
}

/** The line of the "Check for Updates" row, by priority. */
export function updateLine(s: UpdateRowState): string {
  if (s.percent !== null) return `Downloading update… ${s.percent}%`;
  if (s.offered) return `Update available: v${s.offered}`;
  if (s.upToDate) return `Version ${s.version} — up to date`;
  return `Version ${s.version}`;
}

export function downloadPercent(downloaded: number, total: number | null): number {
  if (!total) return 0;
  return Math.round((downloaded / total) * 100);
}

/** A command the back end does not have yet; the opening restore skips such a step only. */
export function isMissingCommand(err: unknown): boolean {
  return /^Command .* not found/.test(String(err));
}
