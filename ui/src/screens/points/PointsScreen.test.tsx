import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { CustomReward, Redemption } from '../../api/redemptions';
import { useMessageStore } from '../../stores/messageStore';
import { resetPeerStatuses } from '../../stores/peerStatuses';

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
const reward = (id: string, title: string, color: string): CustomReward => ({
  id,
  title,
  cost: 1000,
  prompt: null,
  is_enabled: true,
  is_user_input_required: false,
  background_color: color,
  should_redemptions_skip_request_queue: false,
});
const redemption = (id: string, rewardId: string, title: string, input: string | null): Redemption => ({
  id,
  reward_id: rewardId,
  user_name: 'viewer1',
  reward_title: title,
  reward_cost: 1000,
  status: 'UNFULFILLED',
  redeemed_at: new Date().toISOString(),
  user_input: input,
});

const { callsOf } = backend;
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const messages = () => useMessageStore.getState().messages.map((m) => m.text);

async function show() {
  render(
    <MemoryRouter>
      <PointsScreen />
    </MemoryRouter>,
  );
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  resetPeerStatuses();
  useMessageStore.setState({ messages: [] });
  backend.answer({
    restore_twitch: () => signedIn,
    get_twitch_status: () => signedIn,
    get_smart_home_chaos_mode_setting: () => false,
    get_scene_switch_chaos_mode_setting: () => true,
    get_custom_rewards: () => [reward('r-scene', 'BRB Scene', '#FF4500'), reward('r-hug', 'Hug', '#9146FF')],
    get_scene_switch_configs: () => [
      {
        reward_id: 'r-scene',
        reward_title: 'BRB Scene',
        target_scene: null,
        auto_fulfill: false,
        duration_seconds: null,
        return_scene: null,
      },
    ],
    get_redemptions: () => [redemption('d1', 'r-scene', 'BRB Scene', ' BRB '), redemption('d2', 'r-hug', 'Hug', null)],
    get_smart_home_queue_status: () => ({ master_scene: null, current_scene: null, active_changes: [], history: [] }),
    get_scene_switch_queue_status: () => ({
      master_scene: null,
      current_scene: null,
      active_switch: null,
      queue: [],
      pending_approval: [],
      history: [],
    }),
    hue_restore: () => ({ connected: false, bridge_ip: null, lights_count: 0, rooms_count: 0 }),
    get_hue_status: () => ({ connected: false, bridge_ip: null, lights_count: 0, rooms_count: 0 }),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('shows the signed-out card without asking for the channel, and copes with EventSub being absent', async () => {
  backend.handlers.restore_twitch = () => {
    throw 'No saved session';
  };
  await show();
  expect(screen.getByText('Twitch Not Connected')).toBeTruthy();
  expect(screen.getByText('Go to Settings').getAttribute('href')).toBe('/settings');
  expect(callsOf('get_redemptions')).toEqual([]);
  cleanup();

  backend.handlers.restore_twitch = () => signedIn;
  await show();
  expect(callsOf('start_eventsub')).toHaveLength(1);
  expect(console.error).toHaveBeenCalledWith('[EventSub] Failed to start:', 'Command start_eventsub not found');
  // Whether EventSub stands is the EventSub store's, fed by the back end's events: no re-reading.
  await act(() => vi.advanceTimersByTimeAsync(60_000));
  expect(callsOf('is_eventsub_connected')).toEqual([]);
});

it('switches the scene of a scene-switch redemption and approves or rejects the others', async () => {
  backend.handlers.process_scene_switch_redemption = () => 'BRB';
  backend.handlers.update_redemption_status = () => {
    throw 'Failed to update redemption: 400 - already fulfilled';
  };
  await show();
  expect(within(document.querySelector('[data-figure="Pending"]') as HTMLElement).getByText('2')).toBeTruthy();
  fireEvent.click(screen.getByText('Queue'));
  const sceneRow = within(document.querySelector('[data-redemption="d1"]') as HTMLElement);
  expect(sceneRow.queryByText('Approve')).toBeNull();
  expect(sceneRow.getByText('" BRB "')).toBeTruthy();
  fireEvent.click(sceneRow.getByText('Switch Scene'));
  await settle();
  expect(callsOf('process_scene_switch_redemption')).toEqual([{ redemptionId: 'd1', rewardId: 'r-scene', userInput: ' BRB ' }]);
  expect(messages()).toContain('Switched to scene: BRB');
  expect(callsOf('get_redemptions')).toHaveLength(2);

  const hugRow = within(document.querySelector('[data-redemption="d2"]') as HTMLElement);
  fireEvent.click(hugRow.getByText('Reject'));
  await settle();
  expect(callsOf('update_redemption_status')).toEqual([{ rewardId: 'r-hug', redemptionId: 'd2', status: 'CANCELED' }]);
  expect(messages()).toContain('Failed to canceled redemption: Failed to update redemption: 400 - already fulfilled');
  expect(callsOf('get_redemptions')).toHaveLength(2);
});

it('creates a light-scene reward only once Hue answers, wires it, and keeps the wizard on a failure', async () => {
  await show();
  fireEvent.click(screen.getByTestId('new-reward'));
  const soon = document.querySelector('[data-category="meme"]') as HTMLElement;
  fireEvent.click(soon);
  expect(screen.getByText('Choose Channel Redemption Type')).toBeTruthy();

  fireEvent.click(document.querySelector('[data-category="smarthome"]') as HTMLElement);
  await settle();
  fireEvent.change(screen.getByPlaceholderText('e.g., TTS Message'), { target: { value: 'Mood Lights' } });
  expect(screen.getByText('Hue is not connected. Please connect to your Hue Bridge first.')).toBeTruthy();
  expect((screen.getByTestId('create-reward') as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByText('Back'));

  backend.handlers.hue_restore = () => ({ connected: true, bridge_ip: '10.0.0.2', lights_count: 0, rooms_count: 0 });
  backend.handlers.hue_get_scenes = () => [{ id: 'sc-1', name: 'Sunset', group: '3' }];
  backend.handlers.create_custom_reward = () => ({ ...reward('r-new', 'Mood Lights', '#00C7A7'), prompt: null });
  backend.handlers.register_smart_home_reward = () => {
    throw 'Failed to save settings';
  };
  fireEvent.click(document.querySelector('[data-category="smarthome"]') as HTMLElement);
  await settle();
  const dialog = within(screen.getByRole('dialog'));
  fireEvent.change(dialog.getByRole('combobox'), { target: { value: 'sc-1' } });
  fireEvent.click(dialog.getByLabelText('Permanent'));
  fireEvent.click(dialog.getByTestId('create-reward'));
  await settle();
  expect(messages()).toContain('Failed to create reward: Failed to save settings');
  expect(screen.getByRole('dialog')).toBeTruthy();

  backend.handlers.register_smart_home_reward = () => true;
  fireEvent.click(dialog.getByTestId('create-reward'));
  await settle();
  expect(callsOf('create_custom_reward').slice(-1)[0]).toEqual({
    request: {
      title: 'Mood Lights',
      cost: 500,
      is_enabled: true,
      prompt: null,
      is_user_input_required: false,
      background_color: '#00C7A7',
      should_redemptions_skip_request_queue: true,
    },
  });
  expect(callsOf('register_smart_home_reward').slice(-1)[0]).toEqual({
    config: {
      reward_id: 'r-new',
      reward_title: 'Mood Lights',
      hue_scene_id: 'sc-1',
      hue_group_id: '3',
      auto_fulfill: true,
      duration_seconds: 30,
      return_scene_id: null,
    },
  });
  expect(messages()).toContain('Smart Home reward "Mood Lights" created successfully!');
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(callsOf('get_custom_rewards')).toHaveLength(2);
});

it('creates a game reward and switches its action on in that game’s settings', async () => {
  const chessSettings = {
    trigger_command: '!move',
    streamer_color: 'white',
    undo_move_enabled: false,
    undo_move_reward_id: null,
    flip_board_enabled: false,
    flip_board_reward_id: null,
  };
  const wordleSettings = {
    trigger_command: '!guess',
    max_guesses: 6,
    reveal_letter_enabled: false,
    reveal_letter_reward_id: null,
  };
  backend.handlers.get_chess_settings = () => chessSettings;
  backend.handlers.save_chess_settings = () => null;
  backend.handlers.get_wordle_settings = () => wordleSettings;
  backend.handlers.save_wordle_settings = () => null;
  let created = 0;
  backend.handlers.create_custom_reward = (args) => {
    const { request } = args as { request: { title: string } };
    return { ...reward(`r-game-${++created}`, request.title, '#10B981'), should_redemptions_skip_request_queue: true };
  };
  await show();

  const createGameReward = async (game: string, action: string) => {
    fireEvent.click(screen.getByTestId('new-reward'));
    fireEvent.click(document.querySelector('[data-category="games"]') as HTMLElement);
    const dialog = within(screen.getByRole('dialog'));
    const create = dialog.getByTestId('create-reward') as HTMLButtonElement;
    fireEvent.change(dialog.getByPlaceholderText('e.g., TTS Message'), { target: { value: 'Something' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(dialog.getAllByRole('combobox')[0], { target: { value: game } });
    expect(create.disabled).toBe(true);
    fireEvent.change(dialog.getAllByRole('combobox')[1], { target: { value: action } });
    fireEvent.click(create);
    await settle();
  };

  await createGameReward('chess', 'flip_board');
  expect(callsOf('create_custom_reward')[0]).toEqual({
    request: {
      title: 'Flip Board',
      cost: 500,
      is_enabled: true,
      prompt: null,
      is_user_input_required: false,
      background_color: '#10B981',
      should_redemptions_skip_request_queue: true,
    },
  });
  expect(callsOf('save_chess_settings')).toEqual([
    { settings: { ...chessSettings, flip_board_enabled: true, flip_board_reward_id: 'r-game-1' } },
  ]);
  expect(messages()).toContain('Game reward "Flip Board" created successfully! The action is now enabled in the game settings.');
  expect(screen.queryByRole('dialog')).toBeNull();

  backend.handlers.save_wordle_settings = () => {
    throw 'poisoned lock: another task failed inside';
  };
  await createGameReward('wordle', 'reveal_letter');
  expect(callsOf('save_wordle_settings')).toEqual([
    { settings: { ...wordleSettings, reveal_letter_enabled: true, reveal_letter_reward_id: 'r-game-2' } },
  ]);
  expect(messages()).toContain('Failed to create reward: poisoned lock: another task failed inside');
  expect(screen.getByRole('dialog')).toBeTruthy();
  expect(screen.getByDisplayValue('Reveal Letter')).toBeTruthy();
});

it('creates a text-to-speech reward and registers it to be read aloud', async () => {
  backend.handlers.create_custom_reward = () => ({ ...reward('r-tts', 'Say It', '#0EA5E9'), prompt: 'Enter your TTS message' });
  backend.handlers.register_tts_reward = () => true;
  await show();
  fireEvent.click(screen.getByTestId('new-reward'));
  const card = document.querySelector('[data-category="tts"]') as HTMLElement;
  expect(card.getAttribute('aria-disabled')).toBe('false');
  expect(within(card).queryByText('Coming Soon')).toBeNull();
  fireEvent.click(card);
  const dialog = within(screen.getByRole('dialog'));
  fireEvent.change(dialog.getByPlaceholderText('e.g., TTS Message'), { target: { value: 'Say It' } });
  fireEvent.click(dialog.getByTestId('create-reward'));
  await settle();
  expect(callsOf('create_custom_reward').slice(-1)[0]).toMatchObject({
    request: { title: 'Say It', prompt: 'Enter your TTS message', is_user_input_required: true },
  });
  expect(callsOf('register_tts_reward')).toEqual([
    {
      config: {
        reward_id: 'r-tts',
        reward_title: 'Say It',
        auto_fulfill: true,
        voice_rate: 0.5,
        voice_pitch: 1,
        volume: 1,
        profanity_filter: true,
      },
    },
  ]);
  expect(messages()).toContain('TTS reward "Say It" created successfully!');
});

it('names a light restore that waits for the bridge in the History tab, and nothing once it is done', async () => {
  const waiting = {
    master_scene: 'M',
    current_scene: 'M',
    active_changes: [],
    history: [],
    pending_restore: {
      redemption_id: 'r1',
      scene_id: 'Relax',
      failures: 3,
      next_attempt_seconds: 8,
      error: 'Failed to activate scene: connection refused',
    },
  };
  backend.handlers.get_smart_home_queue_status = () => waiting;
  await show();
  fireEvent.click(document.querySelector('[data-tab="history"]') as HTMLElement);
  const row = document.querySelector('[data-pending-restore="r1"]') as HTMLElement;
  expect(row.textContent).toBe('Lights returning to RelaxThe bridge did not answer; trying again in 8s');

  const { pending_restore: _, ...restored } = waiting;
  backend.handlers.get_smart_home_queue_status = () => restored;
  await act(() => vi.advanceTimersByTimeAsync(5000));
  expect(document.querySelector('[data-pending-restore]')).toBeNull();
  expect(screen.getByText('No redemption history yet')).toBeTruthy();
});
