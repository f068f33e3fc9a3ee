import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { EventHook } from '../../api/eventHooks';

const backend = vi.hoisted(() => ({
  invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => undefined),
}));

vi.mock('../../bridge', () => ({
  invoke: (name: string, args?: unknown) => backend.invoke(name, args),
  emit: vi.fn(),
  listen: async () => () => {},
}));

const { default: EventHooksScreen } = await import('./EventHooksScreen');

const hook: EventHook = {
  id: 'h1',
  enabled: true,
  name: 'Hydrate',
  event_type: 'redemption',
  event_filter: { reward_id: 'r-42' },
  action_type: 'toggle_filter',
  action_config: { source_name: 'Cam', filter_name: 'Blur', enabled: true, duration_seconds: 10 },
};

let handlers: Record<string, (args: unknown) => unknown>;
const callsOf = (name: string) => backend.invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a);
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  handlers = {
    get_event_hooks: () => ({ hooks: [hook] }),
    get_automations: () => ({ automations: [] }),
    save_event_hook: (args) => ({ hooks: [(args as { hook: EventHook }).hook] }),
    test_event_hook: () => "Hook 'Hydrate' executed successfully",
  };
  backend.invoke.mockReset();
  backend.invoke.mockImplementation(async (name: string, args?: unknown) => {
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    return handler(args);
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('lists the hooks and, with OBS away, asks for OBS and never reads its lists', async () => {
  render(<EventHooksScreen />);
  await settle();
  expect(screen.getByText('1 hook')).toBeTruthy();
  const row = within(screen.getByTestId('hook-list'));
  expect(row.getByText('Channel Points')).toBeTruthy();
  expect(row.getByText('(Blur)')).toBeTruthy();
  expect(row.getByText('for 10s')).toBeTruthy();
  expect(screen.getByTestId('obs-warning').textContent).toBe('Connect to OBS to configure filter and scene actions');
  expect(callsOf('get_scenes')).toEqual([]);
  expect(callsOf('get_source_filters')).toEqual([]);
});

it('edits a hook, keeping its reward, and leaves the editor open when the save fails', async () => {
  render(<EventHooksScreen />);
  await settle();
  fireEvent.click(screen.getByLabelText('Edit'));
  const editor = within(screen.getByRole('dialog'));
  // OBS away: text fields, the source already there.
  expect((editor.getByPlaceholderText('No filters on this source') as HTMLInputElement).value).toBe('Blur');

  handlers.save_event_hook = () => {
    throw 'invalid value: integer `-5`, expected u32';
  };
  fireEvent.change(editor.getByPlaceholderText('Permanent'), { target: { value: '-5' } });
  fireEvent.click(editor.getByText('Save Changes'));
  await settle();
  expect(screen.getByTestId('events-error').textContent).toBe('⚠️ invalid value: integer `-5`, expected u32');
  expect(screen.queryByRole('dialog')).not.toBeNull();

  handlers.save_event_hook = (args) => ({ hooks: [(args as { hook: EventHook }).hook] });
  fireEvent.change(editor.getByPlaceholderText('Permanent'), { target: { value: '' } });
  fireEvent.click(editor.getByText('Save Changes'));
  await settle();
  expect(callsOf('save_event_hook').slice(-1)[0]).toEqual({
    hook: { ...hook, action_config: { source_name: 'Cam', filter_name: 'Blur', enabled: true } },
  });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(screen.queryByText('for 10s')).toBeNull();
});

it('marks a tested hook for a second after the answer, and shows why a test failed', async () => {
  render(<EventHooksScreen />);
  await settle();
  fireEvent.click(screen.getByTestId('test-hook'));
  await settle();
  const button = screen.getByTestId('test-hook') as HTMLButtonElement;
  expect([button.textContent, button.disabled]).toEqual(['Tested!', true]);
  await act(() => vi.advanceTimersByTimeAsync(999));
  expect(button.textContent).toBe('Tested!');
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect([button.textContent, button.disabled]).toEqual(['Test', false]);

  handlers.test_event_hook = () => {
    throw 'No source name configured';
  };
  fireEvent.click(button);
  await settle();
  expect(button.textContent).toBe('Test');
  expect(screen.getByTestId('events-error').textContent).toBe('⚠️ Test failed: No source name configured');
});
