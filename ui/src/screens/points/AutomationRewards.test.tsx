import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Automation } from '../../api/automations';
import type { CustomReward } from '../../api/redemptions';
import { useMessageStore } from '../../stores/messageStore';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: PointsScreen } = await import('./PointsScreen');

const signedIn = {
  connected: true,
  authenticated: true,
  user_id: '42',
  user_name: 'corvus',
  channel_id: '42',
  broadcaster_type: null,
};
const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const messages = () => useMessageStore.getState().messages.map((m) => m.text);
const order = () => backend.invoke.mock.calls.map(([n]) => n).filter((n) => /automation|custom_reward/.test(n));

async function openWizard(category: string) {
  render(
    <MemoryRouter>
      <PointsScreen />
    </MemoryRouter>,
  );
  await settle();
  backend.invoke.mockClear();
  fireEvent.click(screen.getByTestId('new-reward'));
  fireEvent.click(document.querySelector(`[data-category="${category}"]`) as HTMLElement);
  await settle();
  return within(screen.getByRole('dialog'));
}

beforeEach(() => {
  vi.useFakeTimers();
  useMessageStore.setState({ messages: [] });
  let created = 0;
  backend.answer({
    restore_twitch: () => signedIn,
    get_twitch_status: () => signedIn,
    get_smart_home_chaos_mode_setting: () => false,
    get_scene_switch_chaos_mode_setting: () => false,
    get_custom_rewards: () => [],
    get_scene_switch_configs: () => [],
    get_automations: () => ({
      automations: [
        { id: 'a-on', enabled: true, name: 'Hype', steps: [] },
        { id: 'a-off', enabled: false, name: 'Sleepy', steps: [] },
      ],
    }),
    get_scenes: () => [
      { name: 'Main', is_active: true },
      { name: 'BRB', is_active: false },
    ],
    get_scene_items: () => ['Cam', 'Logo'],
    create_custom_reward: (args) => {
      const { request } = args as { request: CustomReward };
      return { ...request, id: `r-${++created}` };
    },
    save_automation_reward_mapping: () => null,
    save_automation: (args) => ({ automations: [(args as { automation: Automation }).automation] }),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('maps a new reward to the chosen automation', async () => {
  const dialog = await openWizard('automation');
  const create = dialog.getByTestId('create-reward') as HTMLButtonElement;
  const select = dialog.getByRole('combobox') as HTMLSelectElement;
  expect([...select.options].map((o) => o.text)).toEqual(['Select an automation...', 'Hype']);
  expect(create.disabled).toBe(true);
  fireEvent.change(select, { target: { value: 'a-on' } });
  expect((dialog.getByDisplayValue('Trigger: Hype') as HTMLInputElement).value).toBe('Trigger: Hype');
  fireEvent.click(create);
  await settle();

  expect(order()).toEqual(['get_automations', 'create_custom_reward', 'save_automation_reward_mapping', 'get_custom_rewards']);
  expect(callsOf('create_custom_reward')).toEqual([
    {
      request: {
        title: 'Trigger: Hype',
        cost: 500,
        is_enabled: true,
        prompt: null,
        is_user_input_required: false,
        background_color: '#ec4899',
        should_redemptions_skip_request_queue: true,
      },
    },
  ]);
  expect(callsOf('save_automation_reward_mapping')).toEqual([{ rewardId: 'r-1', automationId: 'a-on' }]);
  expect(messages()).toContain('Automation reward "Trigger: Hype" created! It will trigger the "Hype" automation when redeemed.');
  expect(screen.queryByRole('dialog')).toBeNull();
});

it('saves a one-step automation before the Divede Control reward and keeps what was made on a failure', async () => {
  const dialog = await openWizard('interruption');
  fireEvent.change(dialog.getByPlaceholderText('e.g., Switch Scene'), { target: { value: 'Hide cam' } });
  fireEvent.change(dialog.getByPlaceholderText('e.g., Enter your message...'), { target: { value: 'Why?' } });
  const create = dialog.getByTestId('create-reward') as HTMLButtonElement;
  expect(create.disabled).toBe(true);
  fireEvent.click(document.querySelector('[data-action="toggle_source"]') as HTMLElement);
  fireEvent.change(document.querySelector('[data-field="sc-scene"]') as HTMLElement, { target: { value: 'Main' } });
  await settle();
  expect(callsOf('get_scene_items')).toEqual([{ sceneName: 'Main' }]);
  fireEvent.change(document.querySelector('[data-field="sc-item"]') as HTMLElement, { target: { value: 'Cam' } });
  fireEvent.click(dialog.getByText('ENABLE'));
  fireEvent.click(document.querySelector('[data-field="sc-permanent"]') as HTMLElement);
  expect(dialog.getByText('Change will be permanent until manually reverted')).toBeTruthy();

  backend.handlers.save_automation_reward_mapping = () => {
    throw 'Failed to parse mappings: missing field `mappings` at line 1 column 2';
  };
  fireEvent.click(create);
  await settle();
  expect(order()).toEqual(['save_automation', 'create_custom_reward', 'save_automation_reward_mapping']);
  const [{ automation }] = callsOf('save_automation') as [{ automation: Automation }];
  expect(automation).toEqual({
    id: automation.id,
    enabled: true,
    name: 'SC: Hide cam',
    steps: [
      {
        id: automation.steps[0].id,
        action_type: 'toggle_source',
        config: { scene_name: 'Main', source_name: 'Cam', enabled: false },
      },
    ],
  });
  expect(automation.id).not.toBe(automation.steps[0].id);
  expect((callsOf('create_custom_reward')[0] as { request: CustomReward }).request).toMatchObject({
    prompt: 'Why?',
    background_color: '#EF4444',
  });
  expect(messages()).toContain('Failed to create reward: Failed to parse mappings: missing field `mappings` at line 1 column 2');
  expect(console.error).toHaveBeenCalledWith('Failed to create stream control reward:', expect.anything());
  expect(screen.getByRole('dialog')).toBeTruthy();

  backend.handlers.save_automation_reward_mapping = () => null;
  fireEvent.click(document.querySelector('[data-field="sc-permanent"]') as HTMLElement);
  fireEvent.click(create);
  await settle();
  const [, second] = callsOf('save_automation') as { automation: Automation }[];
  expect(second.automation.steps[0].config.duration_seconds).toBe(10);
  expect(callsOf('save_automation_reward_mapping')[1]).toEqual({ rewardId: 'r-2', automationId: second.automation.id });
  expect(messages()).toContain('Divede Control reward "Hide cam" created! Action: Toggle Source');
});
