import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { ChatCommand } from '../../api/chatCommands';

const backend = vi.hoisted(() => ({
  invoke: vi.fn(async (_name: string, _args?: unknown): Promise<unknown> => undefined),
}));

vi.mock('../../bridge', () => ({
  invoke: (name: string, args?: unknown) => backend.invoke(name, args),
  emit: vi.fn(),
  listen: async () => () => {},
}));

const { default: ChatCommandsScreen } = await import('./ChatCommandsScreen');

function command(id: string, change: Partial<ChatCommand> = {}): ChatCommand {
  return {
    id,
    trigger: `!${id}`,
    response: `${id} reply`,
    description: '',
    cooldown_seconds: 5,
    user_cooldown_seconds: 30,
    enabled: true,
    created_at: '2026-01-01T00:00:00+00:00',
    last_used: null,
    use_count: 0,
    ...change,
  };
}

let list: ChatCommand[];
const callsOf = (name: string) => backend.invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a);

beforeEach(() => {
  list = [];
  backend.invoke.mockReset();
  backend.invoke.mockImplementation(async (name: string) => {
    if (name === 'get_chat_commands') return list;
    return null;
  });
});

afterEach(cleanup);

async function open() {
  render(<ChatCommandsScreen />);
  await act(async () => {});
}

const rowTriggers = () => Array.from(document.querySelectorAll('.commands-list .commands-badge')).map((b) => b.textContent);
const tile = (label: string) => document.querySelector(`[data-tile="${label}"] .commands-tile-value`)?.textContent;

it('lists used commands first by their last use, then the others newest first, and counts them', async () => {
  list = [
    command('old', { created_at: '2026-01-01T00:00:00+00:00' }),
    command('used-long-ago', { created_at: '2026-05-01T00:00:00Z', last_used: '2026-02-01T00:00:00+00:00', use_count: 3 }),
    command('new', { created_at: '2026-06-01T00:00:00.5+00:00', enabled: false }),
    command('used-lately', { created_at: '2025-01-01T00:00:00+00:00', last_used: '2026-03-01T09:00:00+02:00', use_count: 4 }),
  ];
  await open();
  expect(rowTriggers()).toEqual(['!used-lately', '!used-long-ago', '!new', '!old']);
  expect([tile('Total Commands'), tile('Active'), tile('Total Uses')]).toEqual(['4', '3', '7']);
  expect(document.querySelector('[data-id="new"]')?.className).toContain('commands-row-off');
  expect(within(document.querySelector('[data-id="new"]') as HTMLElement).getByTitle('Enable')).toBeTruthy();
  expect(within(document.querySelector('[data-id="old"]') as HTMLElement).getByTitle('Disable')).toBeTruthy();
  expect(screen.getByText('4×')).toBeTruthy();
});

it('shows the trigger without its mark, hints at what viewers type and reads empty cooldowns as 0', async () => {
  await open();
  expect(screen.getByText('No commands yet')).toBeTruthy();
  fireEvent.click(screen.getByText('Create Command'));
  const dialog = screen.getByRole('dialog', { name: 'Add New Command' });
  const trigger = within(dialog).getByPlaceholderText('command') as HTMLInputElement;
  expect(within(dialog).getByText('Users will type !command in chat')).toBeTruthy();

  fireEvent.change(trigger, { target: { value: '!hello' } });
  expect(trigger.value).toBe('hello');
  expect(within(dialog).getByText('Users will type !hello in chat')).toBeTruthy();

  const [global, perUser] = within(dialog).getAllByRole('spinbutton') as HTMLInputElement[];
  expect([global.value, perUser.value]).toEqual(['5', '30']);
  fireEvent.change(global, { target: { value: '' } });
  fireEvent.change(perUser, { target: { value: '12.7' } });
  fireEvent.change(within(dialog).getByPlaceholderText(/The message to send/), { target: { value: 'Hi {user}' } });
  await act(async () => {
    fireEvent.click(within(dialog).getByText('Create Command'));
  });
  expect(callsOf('add_chat_command')).toEqual([
    { trigger: '!hello', response: 'Hi {user}', description: '', cooldownSeconds: 0, userCooldownSeconds: 12 },
  ]);
});

it('keeps an edited trigger marked and sends the unchanged switch with the edit', async () => {
  list = [command('a', { enabled: false, cooldown_seconds: 9 })];
  await open();
  fireEvent.click(screen.getByTitle('Edit'));
  const dialog = screen.getByRole('dialog', { name: 'Edit Command' });
  expect(within(dialog).queryByText(/Users will type/)).toBeNull();
  const trigger = within(dialog).getByPlaceholderText('command') as HTMLInputElement;
  expect(trigger.value).toBe('a');
  fireEvent.change(trigger, { target: { value: '' } });
  await act(async () => {
    fireEvent.click(within(dialog).getByText('Save Changes'));
  });
  expect(callsOf('update_chat_command')).toEqual([
    { id: 'a', trigger: '!', response: 'a reply', description: '', cooldownSeconds: 9, userCooldownSeconds: 30, enabled: false },
  ]);
  expect(screen.queryByRole('dialog')).toBeNull();
});
