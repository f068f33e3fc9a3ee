import { describe, expect, it } from 'vitest';
import type { QueuedSceneSwitch, SceneChangeHistoryEntry } from '../../api/redemptions';
import {
  createFailure,
  createRequest,
  filterCategories,
  filterRewards,
  mergeHistory,
  newWizardForm,
  redemptionAge,
  smartHomeConfig,
  tabsOf,
  updateRequest,
  type ScreenReward,
} from './rules';

const NOW = Date.parse('2026-12-15T12:00:00Z');

it.each([
  ['2026-12-15T11:59:01Z', 'now'],
  ['2026-12-15T11:59:00Z', '1m'],
  ['2026-12-15T11:00:01Z', '59m'],
  ['2026-12-15T11:00:00+00:00', '1h'],
  ['2026-12-14T12:00:01Z', '23h'],
  ['2026-12-12T11:00:00Z', '3d'],
  ['2026-12-15T12:05:00Z', 'now'],
  ['not a time', 'now'],
])('a redemption of %s is %s old', (at, age) => {
  expect(redemptionAge(at, NOW)).toBe(age);
});

it('merges the three histories newest first, whatever their kind', () => {
  const scene = {
    id: 'a_100',
    target_scene: 'BRB',
    user_name: 'ann',
    reward_title: 'Be right back',
    duration_seconds: 30,
    queued_at: 100,
  } as QueuedSceneSwitch;
  const light = (id: string, at: number, temporary: boolean): SceneChangeHistoryEntry => ({
    id,
    redemption_id: id,
    user_name: 'bob',
    scene_id: 'Sunset',
    duration_seconds: temporary ? 60 : null,
    completed_at: at,
    was_temporary: temporary,
  });
  const rows = mergeHistory(
    [scene],
    [light('l1', 300, false), light('l2', 50, true)],
    [{ id: 't1', user_name: 'cy', text: 'hi', completed_at: 200 }],
  );
  expect(rows.map((r) => [r.main, r.second])).toEqual([
    ['Sunset', 'bob • permanent'],
    ['TTS: @cy', '"hi"'],
    ['BRB', 'ann • Be right back • 30s'],
    ['Sunset', 'bob • 60s'],
  ]);
});

describe('rewards', () => {
  const reward = (title: string, color: string, description = ''): ScreenReward => ({
    id: title,
    title,
    cost: 100,
    description,
    is_enabled: true,
    background_color: color,
    prompt: null,
    skip_request_queue: false,
  });
  const rewards = [reward('Hydrate', '#00c7a7', 'Drink water'), reward('Shoutout', '#9146FF'), reward('Odd', '#123456')];

  it('searches title and description in any case, within the chosen colour', () => {
    expect(filterRewards(rewards, 'WATER', null).map((r) => r.id)).toEqual(['Hydrate']);
    expect(filterRewards(rewards, '', '#00C7A7').map((r) => r.id)).toEqual(['Hydrate']);
    expect(filterRewards(rewards, 'shout', '#00C7A7')).toEqual([]);
  });

  it('offers a filter only for the categories some reward is coloured as, in their order', () => {
    expect(filterCategories(rewards).map((c) => c.label)).toEqual(['Announcement', 'Smart Home']);
  });

  it('saves an edit with the prompt, else the description, else none', () => {
    const r = reward('Hydrate', '#00C7A7', 'Drink water');
    const edit = {
      title: 'Hydrate!',
      cost: 250,
      description: 'Drink water',
      prompt: '',
      background_color: '#00C7A7',
      skip_request_queue: true,
    };
    expect(updateRequest(r, edit)).toEqual({
      id: 'Hydrate',
      title: 'Hydrate!',
      cost: 250,
      prompt: 'Drink water',
      is_enabled: true,
      background_color: '#00C7A7',
      should_redemptions_skip_request_queue: true,
    });
    expect(updateRequest(r, { ...edit, prompt: 'Which?' }).prompt).toBe('Which?');
    expect(updateRequest(r, { ...edit, description: '' }).prompt).toBeNull();
  });
});

it('badges the queue with the pending count and the history with what is active', () => {
  const tabs = tabsOf({ rewards: 3, pending: 2, ttsQueue: 1, historyEntries: 7, activeLightChanges: 1, sceneSwitchActive: true });
  expect(tabs.map((t) => [t.id, t.count, t.badge])).toEqual([
    ['rewards', 3, null],
    ['queue', 3, 2],
    ['history', 7, 2],
    ['chaos', 0, null],
  ]);
  const quiet = tabsOf({
    rewards: 0,
    pending: 0,
    ttsQueue: 0,
    historyEntries: 4,
    activeLightChanges: 0,
    sceneSwitchActive: false,
  });
  expect(quiet.map((t) => t.badge)).toEqual([null, null, null, null]);
});

describe('a light-scene reward', () => {
  it('asks the viewer for a scene only when none was chosen', () => {
    const form = { ...newWizardForm(), title: 'Mood', cost: 300 };
    expect(createRequest('smarthome', form)).toEqual({
      title: 'Mood',
      cost: 300,
      is_enabled: true,
      prompt: 'Which Hue scene do you want?',
      is_user_input_required: true,
      background_color: '#00C7A7',
      should_redemptions_skip_request_queue: true,
    });
    const chosen = createRequest('smarthome', { ...form, hue_scene_id: 'abc', hue_auto_fulfill: false });
    expect([chosen.prompt, chosen.is_user_input_required, chosen.should_redemptions_skip_request_queue]).toEqual([
      null,
      false,
      false,
    ]);
  });

  it('sends a return scene chosen before "Permanent" was checked, with no duration', () => {
    const form = {
      ...newWizardForm(),
      hue_scene_id: 'abc',
      hue_group_id: '2',
      hue_duration_seconds: null,
      hue_return_scene_id: 'def',
    };
    expect(smartHomeConfig({ id: 'r1', title: 'Mood' }, form)).toEqual({
      reward_id: 'r1',
      reward_title: 'Mood',
      hue_scene_id: 'abc',
      hue_group_id: '2',
      auto_fulfill: true,
      duration_seconds: null,
      return_scene_id: 'def',
    });
  });
});

it('creates an announcement with its description as the prompt', () => {
  expect(createRequest('definition', { ...newWizardForm(), title: 'Shoutout', description: '' })).toEqual({
    title: 'Shoutout',
    cost: 500,
    is_enabled: true,
    prompt: '',
    is_user_input_required: false,
    background_color: '#9146FF',
    should_redemptions_skip_request_queue: false,
  });
});

// The back end's creation error already carries the prefix; the later steps' errors do not.
it.each([
  [
    'Failed to create reward: 400 Bad Request - CREATE_CUSTOM_REWARD_DUPLICATE_REWARD',
    'Failed to create reward: 400 Bad Request - CREATE_CUSTOM_REWARD_DUPLICATE_REWARD',
  ],
  ['Failed to write mappings: disk full', 'Failed to create reward: Failed to write mappings: disk full'],
  ['Not authenticated', 'Failed to create reward: Not authenticated'],
])('a failed creation is said once: %s', (error, alert) => {
  expect(createFailure(error)).toBe(alert);
});
