import { describe, expect, it } from 'vitest';
import type { EventHook } from '../../api/eventHooks';
import {
  actionInfo,
  eventTypeInfo,
  filterPlaceholder,
  formFromHook,
  hookFromForm,
  newHookForm,
  parseWholeNumber,
  rowDetails,
} from './rules';

const newId = () => 'new-id';

// A hook written into the file by hand for one reward.
const rewardHook: EventHook = {
  id: 'h1',
  enabled: false,
  name: 'Hydrate',
  event_type: 'redemption',
  event_filter: { reward_id: 'r-42', reward_name: 'Hydrate!' },
  action_type: 'toggle_source',
  action_config: { scene_name: 'Main', source_name: 'Bottle', enabled: false },
};

describe('a new hook', () => {
  it('saved untouched, returns after 5 seconds and is switched on, with no minimum or reward', () => {
    const hook = hookFromForm(newHookForm(), null, newId);
    expect(hook).toEqual({
      id: 'new-id',
      enabled: true,
      name: 'subscribe → toggle_filter',
      event_type: 'subscribe',
      event_filter: {},
      action_type: 'toggle_filter',
      action_config: { enabled: true, duration_seconds: 5 },
    });
    // What is sent: the unset members left out, never null.
    expect(JSON.parse(JSON.stringify(hook)).event_filter).toStrictEqual({});
  });

  it('without a name is named by its event and action', () => {
    const form = { ...newHookForm(), eventType: 'raid' as const, actionType: 'switch_scene' as const };
    expect(hookFromForm(form, null, newId).name).toBe('raid → switch_scene');
    expect(hookFromForm({ ...form, name: '  ' }, null, newId).name).toBe('raid → switch_scene');
    expect(hookFromForm({ ...form, name: 'Raid scene' }, null, newId).name).toBe('Raid scene');
  });

  it('keeps a parameter entered under another action', () => {
    const form = { ...newHookForm(), sourceName: 'Cam', actionType: 'send_chat' as const, chatMessage: 'Hi {user}' };
    expect(hookFromForm(form, null, newId).action_config).toEqual({
      source_name: 'Cam',
      chat_message: 'Hi {user}',
      enabled: true,
      duration_seconds: 5,
    });
  });
});

describe('editing a hook', () => {
  it('opens on its values and saves it back unchanged, its id, switch and reward filter kept', () => {
    const form = formFromHook(rewardHook);
    expect(form).toMatchObject({ sourceName: 'Bottle', sceneName: 'Main', targetState: false, duration: null, filterName: '' });
    expect(hookFromForm(form, rewardHook, newId)).toEqual(rewardHook);
  });

  it('keeps the reward filter alongside a minimum entered on the form', () => {
    const hook = hookFromForm({ ...formFromHook(rewardHook), minBits: 100 }, rewardHook, newId);
    expect(hook.event_filter).toEqual({ min_bits: 100, reward_id: 'r-42', reward_name: 'Hydrate!' });
  });

  it('reads a target state that is not set as on', () => {
    expect(formFromHook({ ...rewardHook, action_config: {} }).targetState).toBe(true);
  });
});

it.each([
  ['12abc', 12],
  ['7.9', 7],
  ['  30', 30],
  ['-5', -5],
  ['', null],
  ['0', null],
  ['abc', null],
])('the number field reads %j as %j', (entry, value) => {
  expect(parseWholeNumber(entry)).toBe(value);
});

describe('texts', () => {
  it('lists a hook with what it acts on and for how long', () => {
    const config = { source_name: 'Cam', filter_name: 'Blur', duration_seconds: 10 };
    expect(rowDetails({ ...rewardHook, action_config: config })).toEqual(['(Blur)', 'for 10s']);
    expect(rowDetails({ ...rewardHook, action_config: { source_name: 'Cam', duration_seconds: 0 } })).toEqual(['(Cam)']);
    expect(rowDetails({ ...rewardHook, action_config: { filter_name: 'Blur' } })).toEqual([]);
  });

  it('shows an unknown event type as the first, and a sound hook as what it is', () => {
    expect(eventTypeInfo('hype_train').label).toBe('New Subscriber');
    expect(actionInfo('play_sound').label).toBe('Play Sound');
    expect(actionInfo('explode').label).toBe('Toggle Filter');
  });

  it('says why there is no filter to choose', () => {
    expect(filterPlaceholder(false, '')).toBe('Select a source first');
    expect(filterPlaceholder(false, 'Cam')).toBe('No filters on this source');
    expect(filterPlaceholder(true, 'Cam')).toBe('Loading filters...');
  });
});
