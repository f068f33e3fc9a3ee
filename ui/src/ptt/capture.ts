// The push-to-talk hotkey capture: the names shown while keys are held, and the text stored when
// they come up. Keys are named from the physical key (`event.code`), so what is stored is what
// the back end can parse: the space bar is "Space", and Option never turns K into another letter.
import { heldModifiers, MODIFIER_NAMES, type KeyLike } from '../screens/settings/rules';

export interface CapturedKey extends KeyLike {
  code: string;
}

// The browser's names of the modifier keys themselves.
const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift']);

/** "KeyK" is "K" and "Digit1" is "1"; other keys keep their code ("Space", "F5", "Minus"). */
export function keyNameFromCode(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return code;
}

/** The pending names after a key went down: the held modifiers in their order, then the key. */
export function pendingNames(e: CapturedKey): string[] {
  const names = heldModifiers(e);
  if (!MODIFIER_KEYS.has(e.key)) names.push(keyNameFromCode(e.code));
  return names;
}

/**
 * A key came up while capturing. Nothing happens while only a modifier is pending (its names are
 * also key names: "Control", "Shift"); otherwise capturing ends, storing the chord when it holds
 * a key besides the modifiers.
 */
export function onKeyUp(pending: string[]): { done: boolean; hotkey: string | null } {
  if (pending.length === 0 || MODIFIER_KEYS.has(pending[pending.length - 1])) return { done: false, hotkey: null };
  const hasKey = pending.some((name) => !MODIFIER_NAMES.has(name));
  return { done: true, hotkey: hasKey ? pending.join('+') : null };
}

/** The hotkey text of a mouse button in the browser's numbering: middle, back, forward. */
export function mouseHotkey(button: number): string | null {
  return ({ 1: 'Mouse3', 3: 'Mouse4', 4: 'Mouse5' } as Record<number, string>)[button] ?? null;
}

/** What the capture box shows. */
export function captureBoxText(capturing: boolean, pending: string[], stored: string): string {
  if (capturing) return pending.length ? pending.join('+') : 'Press key or mouse button...';
  return stored || 'Control+Shift+Space';
}
