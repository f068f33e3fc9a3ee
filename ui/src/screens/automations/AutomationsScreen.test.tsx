import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Automation } from '../../api/automations';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: AutomationsScreen } = await import('./AutomationsScreen');
const { useOBSStore } = await import('../../stores/obsStore');

const intro: Automation = {
  id: 'a1',
  enabled: true,
  name: 'Intro',
  hotkey: 'Control+Shift+K',
  steps: ['switch_scene', 'wait', 'send_chat', 'toggle_mute'].map((action_type, i) => ({
    id: `s${i}`,
    action_type: action_type as Automation['steps'][number]['action_type'],
    config: {},
  })),
};
const quiet: Automation = { id: 'a2', enabled: true, name: 'Quiet', steps: [] };

const { callsOf } = backend;
const names = () => backend.invoke.mock.calls.map(([n]) => n);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const hotkey = (id: string) => act(() => backend.send('automation-hotkey-triggered', id));

beforeEach(() => {
  vi.useFakeTimers();
  // Whether OBS is there is the OBS store's, which its connection events keep.
  useOBSStore.setState({ connected: true });
  backend.answer({
    get_automations: () => ({ automations: [intro, quiet] }),
    get_scenes: () => [
      { name: 'Main', is_active: true },
      { name: 'BRB', is_active: false },
    ],
    get_inputs: () => ['Mic'],
    sync_automation_shortcuts: () => null,
    run_automation: () => null,
    save_automation: (args) => ({ automations: [(args as { automation: Automation }).automation] }),
    toggle_automation: (args) => {
      const { automationId, enabled } = args as { automationId: string; enabled: boolean };
      return { automations: [intro, quiet].map((a) => (a.id === automationId ? { ...a, enabled } : a)) };
    },
    register_automation_shortcut: () => null,
    unregister_automation_shortcut: () => null,
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('lists the automations, syncs the hotkeys and runs on a hotkey only while shown', async () => {
  const { unmount } = render(<AutomationsScreen />);
  await settle();
  expect(screen.getByText('2 automations')).toBeTruthy();
  const row = within(screen.getByTestId('automation-list').querySelector('[data-automation="Intro"]') as HTMLElement);
  expect(row.getByText('4 steps')).toBeTruthy();
  expect(row.getByText('Control+Shift+K')).toBeTruthy();
  expect(row.getByText('Send Chat')).toBeTruthy();
  expect(row.queryByText('Toggle Mute')).toBeNull();
  expect(row.getByText('+1 more')).toBeTruthy();
  expect(callsOf('sync_automation_shortcuts')).toHaveLength(1);
  expect(screen.queryByTestId('obs-warning')).toBeNull();

  await hotkey('a1');
  expect(callsOf('run_automation')).toEqual([{ automationId: 'a1' }]);
  unmount();
  expect(backend.listening('automation-hotkey-triggered')).toBe(0);
  await hotkey('a1');
  expect(callsOf('run_automation')).toHaveLength(1);
});

it('builds a new automation, captures its shortcut and grabs it once saved', async () => {
  render(<AutomationsScreen />);
  await settle();
  fireEvent.click(screen.getByTestId('create-automation'));
  const editor = within(screen.getByRole('dialog'));
  const next = editor.getByText('Next: Name & Trigger') as HTMLButtonElement;
  expect(next.disabled).toBe(true);
  expect(editor.getByText('Choose your first action')).toBeTruthy();

  fireEvent.click(editor.getByText('Switch Scene'));
  fireEvent.change(editor.getByDisplayValue('Select scene...'), { target: { value: 'BRB' } });
  fireEvent.change(editor.getByPlaceholderText('Permanent (leave empty)'), { target: { value: '0' } });
  expect(editor.getByText('Permanent — stays on this scene')).toBeTruthy();
  expect(editor.getByText('+ Add another action')).toBeTruthy();
  const action = (type: string) => screen.getByRole('dialog').querySelector(`[data-action="${type}"]`) as HTMLElement;
  fireEvent.click(action('wait'));
  fireEvent.change(editor.getByDisplayValue('1'), { target: { value: '2.5' } });
  expect(editor.getByText('Wait 2.5s')).toBeTruthy();
  fireEvent.click(action('save_replay_buffer'));
  fireEvent.click(next);

  expect(editor.getByText('Sequence (3 steps)')).toBeTruthy();
  const field = editor.getByTestId('shortcut');
  fireEvent.keyDown(field, { code: 'ShiftLeft', key: 'Shift', shiftKey: true });
  expect((field as HTMLInputElement).value).toBe('');
  fireEvent.keyDown(field, { code: 'KeyK', key: 'K', shiftKey: true, metaKey: true });
  expect((field as HTMLInputElement).value).toBe('Shift+Meta+K');
  fireEvent.click(editor.getByTestId('save-automation'));
  await settle();

  const [{ automation }] = callsOf('save_automation') as [{ automation: Automation }];
  expect(automation).toMatchObject({ enabled: true, name: 'Automation (3 steps)', hotkey: 'Shift+Meta+K' });
  expect(automation.steps.map((s) => [s.action_type, s.config])).toEqual([
    ['switch_scene', { scene_name: 'BRB' }],
    ['wait', { wait_ms: 2500 }],
    ['save_replay_buffer', {}],
  ]);
  expect(callsOf('register_automation_shortcut')).toEqual([{ automationId: automation.id, hotkey: 'Shift+Meta+K' }]);
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('drops the shortcut of an automation saved without one and keeps the editor on a failing save', async () => {
  render(<AutomationsScreen />);
  await settle();
  fireEvent.click(
    within(screen.getByTestId('automation-list').querySelector('[data-automation="Intro"]') as HTMLElement).getByLabelText(
      'Edit',
    ),
  );
  const editor = within(screen.getByRole('dialog'));
  fireEvent.click(editor.getByText('Next: Name & Trigger'));
  fireEvent.click(editor.getByText('Clear shortcut'));
  fireEvent.click(editor.getByText('Save Changes'));
  await settle();
  expect('hotkey' in (callsOf('save_automation')[0] as { automation: Automation }).automation).toBe(false);
  expect(callsOf('unregister_automation_shortcut')).toEqual([{ automationId: 'a1' }]);

  fireEvent.click(
    within(screen.getByTestId('automation-list').querySelector('[data-automation="Intro"]') as HTMLElement).getByLabelText(
      'Edit',
    ),
  );
  backend.handlers.save_automation = () => {
    throw 'invalid args `automation` for command `save_automation`: invalid value: integer `300`, expected u8';
  };
  fireEvent.click(within(screen.getByRole('dialog')).getByText('Next: Name & Trigger'));
  fireEvent.click(screen.getByText('Save Changes'));
  await settle();
  expect(screen.getByRole('dialog')).toBeTruthy();
  expect(screen.getByTestId('automations-error').textContent).toContain('expected u8');
});

it('switches the hotkey with the automation, and a switch without one touches no hotkey', async () => {
  render(<AutomationsScreen />);
  await settle();
  const row = (name: string) =>
    within(screen.getByTestId('automation-list').querySelector(`[data-automation="${name}"]`) as HTMLElement);
  fireEvent.click(row('Intro').getByLabelText('Intro on'));
  await settle();
  expect(callsOf('unregister_automation_shortcut')).toEqual([{ automationId: 'a1' }]);
  fireEvent.click(row('Quiet').getByLabelText('Quiet on'));
  await settle();
  expect(names().filter((n) => n.includes('shortcut') && n !== 'sync_automation_shortcuts')).toEqual([
    'unregister_automation_shortcut',
  ]);
  expect(callsOf('toggle_automation')).toEqual([
    { automationId: 'a1', enabled: false },
    { automationId: 'a2', enabled: false },
  ]);
});
