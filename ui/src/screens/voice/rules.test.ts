import { expect, it } from 'vitest';
import { applyDraft, chooseAutoLoadModel, describeAction, displayHotkey, hotkeyFromKeyUp, type KeyUp } from './rules';

it('chooses the model to load by itself: the CPU preference, the settings, the recommended, the first', () => {
  const cases: [string[], boolean, string, string | null][] = [
    [['tiny', 'base.en'], true, 'tiny', 'base.en'],
    [['small', 'small.en'], true, 'small', 'small.en'],
    [['distil-medium.en'], true, 'small', 'distil-medium.en'],
    [['base.en', 'small'], false, 'small', 'small'],
    [['base.en', 'small'], false, 'medium.en', 'base.en'],
    [['base.en', 'distil-medium.en'], false, 'medium.en', 'distil-medium.en'],
    [['tiny', 'distil-large-v2'], true, 'distil-large-v2', 'tiny'],
    [[], false, 'small', null],
  ];
  for (const [downloaded, cpu, setting, choice] of cases) {
    expect(chooseAutoLoadModel(downloaded, cpu, setting), JSON.stringify([downloaded, cpu, setting])).toBe(choice);
  }
});

it("builds the hotkey from a key coming up, modifiers in a fixed order, and shows it with this keyboard's names", () => {
  const key = (k: Partial<KeyUp>): KeyUp => ({
    key: 'd',
    code: 'KeyD',
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...k,
  });
  expect(hotkeyFromKeyUp(key({ metaKey: true, shiftKey: true }))).toEqual({ kind: 'hotkey', text: 'Shift+Super+D' });
  expect(hotkeyFromKeyUp(key({ key: '5', code: 'Digit5', ctrlKey: true, altKey: true }))).toEqual({
    kind: 'hotkey',
    text: 'Control+Alt+5',
  });
  expect(hotkeyFromKeyUp(key({ key: '`', code: 'Backquote' }))).toEqual({ kind: 'hotkey', text: 'Backquote' });
  expect(hotkeyFromKeyUp(key({ key: 'Shift', code: 'ShiftLeft', shiftKey: true }))).toEqual({ kind: 'ignore' });
  expect(hotkeyFromKeyUp(key({ key: 'Escape', code: 'Escape' }))).toEqual({ kind: 'cancel' });

  expect(displayHotkey('Backquote')).toBe('`');
  expect(displayHotkey('Control+Shift+Super+Space')).toBe('Ctrl+Shift+Win+Space');
});

it('describes a command and applies the editor to the list', () => {
  expect(describeAction({ actionType: 'switch_scene', actionValue: 'BRB' })).toBe('Switch to BRB scene');
  expect(describeAction({ actionType: 'obs_control', actionValue: 'stop_divede' })).toBe('Stop streaming');
  expect(describeAction({ actionType: 'obs_control', actionValue: 'replay' })).toBe('replay');
  expect(describeAction({ actionType: 'hue_control', actionValue: '40' })).toBe('Set lights to 40%');

  const list = [{ id: '1', trigger: 'go live', actionType: 'obs_control', actionValue: 'start_divede', enabled: false }];
  expect(applyDraft(list, { id: '1', trigger: ' go ', actionType: 'switch_scene', actionValue: 'Main' }, 5)).toEqual([
    { id: '1', trigger: ' go ', actionType: 'switch_scene', actionValue: 'Main', enabled: false },
  ]);
  expect(applyDraft(list, { id: null, trigger: 'lights', actionType: 'hue_control', actionValue: '50' }, 1234)[1]).toEqual({
    id: '1234',
    trigger: 'lights',
    actionType: 'hue_control',
    actionValue: '50',
    enabled: true,
  });
});
