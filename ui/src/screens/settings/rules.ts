// Pure rules of the Settings screen: masking of connection addresses, the delay texts, the
// hotkey text built from a key capture and how a chord is named on the streamer's system.
import type { Platform } from '../../api/app';

export const MASK_CHAR = '█';
export const MASK_MAX = 12;

/** The sensitive text replaced by blocks, one per character, at most twelve. */
export function maskText(text: string): string {
  return MASK_CHAR.repeat(Math.min([...text].length, MASK_MAX));
}

/** The OBS row's line: where it is connected, or that the link is being made again. */
export function obsConnectionLine(connected: boolean, reconnecting: boolean, address: string): string {
  if (connected) return `Connected to ${address}`;
  if (reconnecting) return `Reconnecting to ${address}...`;
  return 'Not connected';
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

/** The modifiers held, by their hotkey names, in their fixed order. */
export function heldModifiers(e: Omit<KeyLike, 'key'>): string[] {
  const names: string[] = [];
  if (e.metaKey) names.push('Command');
  if (e.ctrlKey) names.push('Control');
  if (e.altKey) names.push('Option');
  if (e.shiftKey) names.push('Shift');
  return names;
}

/** The keys held so far, modifiers first in their fixed order, then the pressed key if it is not one. */
export function captureKeys(e: KeyLike): string[] {
  const keys = heldModifiers(e);
  if (!MODIFIER_KEYS.has(e.key)) keys.push(e.key.length === 1 ? e.key.toUpperCase() : e.key);
  return keys;
}

/** The names of the modifiers in a hotkey text. */
export const MODIFIER_NAMES: ReadonlySet<string> = new Set(['Command', 'Control', 'Option', 'Shift']);

/** The hotkey text to save on release, or null while only modifiers are held. */
export function hotkeyFromKeys(keys: string[]): string | null {
  if (keys.length === 0 || MODIFIER_NAMES.has(keys[keys.length - 1])) return null;
  return keys.join('+');
}

// The key names the program stores are the Mac's; on Linux the same chord is grabbed with the
// keys Linux names otherwise: Command (and Cmd, Meta) is Super, Option is Alt, Control is Ctrl.
const LINUX_KEY_NAMES: Record<string, string> = {
  command: 'Super',
  cmd: 'Super',
  meta: 'Super',
  super: 'Super',
  option: 'Alt',
  alt: 'Alt',
  control: 'Ctrl',
  ctrl: 'Ctrl',
};

/** A stored chord as the streamer's system names its keys; the stored text itself never changes. */
export function chordText(chord: string, platform: Platform | null): string {
  if (platform !== 'linux') return chord;
  return chord
    .split('+')
    .map((key) => LINUX_KEY_NAMES[key.trim().toLowerCase()] ?? key)
    .join('+');
}

/** The "Launch at Login" switch's line, in the system's own words. */
export const launchAtLoginLine = (platform: Platform | null) =>
  platform === 'linux' ? 'Start at login' : 'Start when macOS boots';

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
  /** The last check could not be made: this build takes no updates, or the check failed. */
  checkFailed?: 'not-set-up' | 'failed' | null;
}

/** The line of the "Check for Updates" row, by priority. */
export function updateLine(s: UpdateRowState): string {
  if (s.percent !== null) return `Downloading update… ${s.percent}%`;
  if (s.offered) return `Update available: v${s.offered}`;
  if (s.checkFailed === 'not-set-up') return 'Updates are not set up in this build';
  if (s.checkFailed === 'failed') return `Version ${s.version} — could not check for updates`;
  if (s.upToDate) return `Version ${s.version} — up to date`;
  return `Version ${s.version}`;
}

/** The self-updater's refusal in a build without an update key. */
export function isUpdatesNotSetUp(err: unknown): boolean {
  return String(err).startsWith('Updates are not set up in this build');
}

export function downloadPercent(downloaded: number, total: number | null): number {
  if (!total) return 0;
  return Math.round((downloaded / total) * 100);
}

/** A command the back end does not have yet; the opening restore skips such a step only. */
export function isMissingCommand(err: unknown): boolean {
  return /^Command .* not found/.test(String(err));
}

export interface PixelLimits {
  label: string;
  min: number;
  max: number;
  /** What an empty entry, or 0, stands for. */
  fallback: number;
}

export const WIDTH_LIMITS: PixelLimits = { label: 'Width', min: 320, max: 7680, fallback: 1920 };
export const HEIGHT_LIMITS: PixelLimits = { label: 'Height', min: 240, max: 4320, fallback: 1080 };

/**
 * An entry of a custom resolution field: the pixels to keep, or why not. The file holds whole
 * pixels only, so a sign, a fraction or an exponent is refused rather than saved into a file the
 * back end then refuses to write.
 */
export function readPixels(text: string, limits: PixelLimits): { value: number } | { error: string } {
  const entry = text.trim();
  if (entry === '' || Number(entry) === 0) return { value: limits.fallback };
  const n = Number(entry);
  if (!/^\d+$/.test(entry) || n < limits.min || n > limits.max) {
    return { error: `${limits.label} must be a whole number of pixels from ${limits.min} to ${limits.max}.` };
  }
  return { value: n };
}
