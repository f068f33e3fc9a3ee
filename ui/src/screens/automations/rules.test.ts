import { expect, it } from 'vitest';
import type { AutomationStep } from '../../api/automations';
import {
  automationFromDraft,
  dropIndex,
  moveStep,
  shortcutFromKey,
  stepSummary,
  waitMsFromEntry,
  withDuration,
  type KeyPress,
} from './rules';

const press = (code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

it('captures a shortcut from the physical key, modifiers first in their fixed order', () => {
  const cases: [KeyPress, string | null][] = [
    [press('KeyK', { metaKey: true, shiftKey: true }), 'Shift+Meta+K'],
    [press('KeyK', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), 'Control+Alt+Shift+Meta+K'],
    [press('F5'), 'F5'],
    [press('Space', { ctrlKey: true }), 'Control+Space'],
    [press('Digit1', { shiftKey: true }), 'Shift+1'],
    [press('BracketLeft', { altKey: true }), 'Alt+BracketLeft'],
    // Nothing the field would keep: a modifier alone, and keys the back end cannot grab.
    [press('ShiftLeft', { shiftKey: true }), null],
    [press('MetaRight', { metaKey: true }), null],
    [press('ArrowUp', { ctrlKey: true }), null],
    [press('F13'), null],
  ];
  for (const [key, expected] of cases) expect(shortcutFromKey(key), key.code).toBe(expected);
});

it('moves a dragged step to where the pointer drops it', () => {
  const middles = [10, 30, 50];
  const order = (from: number, y: number) => moveStep(['1', '2', '3'], from, dropIndex(middles, y)).join(',');
  expect(order(0, 45)).toBe('2,1,3'); // over the third row's upper half
  expect(order(0, 60)).toBe('2,3,1'); // below the last row's middle
  expect(order(0, 5)).toBe('1,2,3'); // its own upper half
  expect(order(0, 25)).toBe('1,2,3'); // the second row's upper half: still its own place
  expect(order(2, 5)).toBe('3,1,2');
});

it('keeps a wait in whole milliseconds, at least 100', () => {
  expect(['0', '0.05', '2.5', '', '1.0004'].map(waitMsFromEntry)).toEqual([100, 100, 2500, 100, 1000]);
  const wait: AutomationStep = { id: 's', action_type: 'wait', config: { wait_ms: 2500 } };
  expect(stepSummary(wait)).toBe('Wait 2.5s');
  expect(stepSummary({ ...wait, config: {} })).toBe('Wait 1.0s');
});

it('stores a revert time only when it is set and not 0', () => {
  const timed = { scene_name: 'BRB', duration_seconds: 10 };
  expect(withDuration(timed, '0')).toEqual({ scene_name: 'BRB' });
  expect(withDuration(timed, '')).toEqual({ scene_name: 'BRB' });
  expect(withDuration({}, '30')).toEqual({ duration_seconds: 30 });
  // Kept as entered: the save refuses what the file cannot hold.
  expect(withDuration({}, '1.5')).toEqual({ duration_seconds: 1.5 });
});

it('summarises each kind of step in one line', () => {
  const step = (action_type: AutomationStep['action_type'], config = {}): AutomationStep => ({ id: 's', action_type, config });
  const cases: [AutomationStep, string][] = [
    [step('switch_scene', { scene_name: 'BRB' }), '→ BRB'],
    [step('switch_scene', { scene_name: '' }), 'Select a scene'],
    [step('toggle_source', { source_name: 'Cam', enabled: false }), 'Hide Cam'],
    [step('toggle_source', { source_name: 'Cam' }), 'Show Cam'],
    [step('toggle_filter', { filter_name: 'Blur', enabled: false }), 'Disable Blur'],
    [step('toggle_divede'), 'Toggle stream'],
    [step('toggle_mute'), 'Select an input'],
    [step('send_chat', { chat_message: 'x'.repeat(50) }), `"${'x'.repeat(40)}"`],
    [step('toggle_light', { light_id: '3', enabled: false }), 'Light 3 off'],
    [step('set_light_brightness', { light_id: '3' }), 'Light 3 → 100%'],
    [step('set_light_color'), 'Select a light'],
  ];
  for (const [s, text] of cases) expect(stepSummary(s)).toBe(text);
});

it('names a nameless automation by its step count and leaves out an empty shortcut', () => {
  const steps = (n: number) =>
    Array.from({ length: n }, (_, i): AutomationStep => ({ id: `s${i}`, action_type: 'wait', config: {} }));
  const made = automationFromDraft({ steps: steps(3), name: '', hotkey: '' }, null, () => 'new-id');
  expect(made).toEqual({ id: 'new-id', enabled: true, name: 'Automation (3 steps)', steps: steps(3) });
  expect('hotkey' in made).toBe(false);
  expect(automationFromDraft({ steps: steps(1), name: '', hotkey: 'F5' }, null, () => 'x').name).toBe('Automation (1 steps)');
  const editing = { id: 'old', enabled: false, name: 'Old', steps: [] };
  expect(automationFromDraft({ steps: [], name: 'New', hotkey: 'F5' }, editing, () => 'x')).toEqual({
    id: 'old',
    enabled: false,
    name: 'New',
    steps: [],
    hotkey: 'F5',
  });
});
