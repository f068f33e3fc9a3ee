import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RaidCandidate, RaidMatchingPreferences } from '../../api/raid';

const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
vi.mock('../../bridge', () => backend.bridge);

const { default: RaidScreen } = await import('./RaidScreen');
const { DEFAULT_MATCHING_PREFERENCES, resetRaidStore, useRaidStore } = await import('./store');

const candidate = (userId: string, displayName: string, more: Partial<RaidCandidate> = {}): RaidCandidate => ({
  userId,
  displayName,
  login: displayName.toLowerCase(),
  profileImageUrl: '',
  divedeTitle: `${displayName} live 🎉`,
  gameName: 'Art',
  viewerCount: 1200,
  lastRaidedAt: null,
  raidedYouCount: 0,
  score: 100,
  reason: 'followed',
  tags: [],
  startedAt: null,
  ...more,
});

const MUTUA = candidate('1001', 'Mutua', { reason: 'mutual', raidedYouCount: 2, tags: ['a', 'b', 'c', 'd', 'e'] });
const CATTY = candidate('1002', 'Catty', { reason: 'same_category', gameName: '' });
const IN_PROGRESS = 'You already have a raid in progress. Cancel it first or wait for it to complete.';

let prefs: RaidMatchingPreferences;
let live: boolean;

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const card = (userId: string) => document.querySelector(`[data-candidate="${userId}"]`) as HTMLElement | null;
const raidNow = (userId: string) => within(card(userId)!).getByRole('button', { name: /Raid Now|Raiding/ });

async function show() {
  render(<RaidScreen />);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  resetRaidStore();
  prefs = { ...DEFAULT_MATCHING_PREFERENCES };
  live = true;
  backend.answer({
    get_raid_candidates: () => [MUTUA, CATTY],
    get_raid_history: () => ({ outgoing: [], incoming: [] }),
    get_auto_raid_config: () => ({ enabled: false, scheduleTime: '03:00', preferCriteria: 'recent_raiders' }),
    get_auto_raid_status: () => ({ enabled: false, isRunning: false, divedeUptimeHours: null, hoursUntilTrigger: null }),
    get_raid_preferences: () => ({ starred: [], excluded: [] }),
    get_matching_preferences: () => prefs,
    save_matching_prefs: (args) => {
      prefs = (args as { prefs: RaidMatchingPreferences }).prefs;
      return null;
    },
    start_raid: () => true,
    cancel_raid: () => true,
    record_raid: () => 'rec-1',
    remove_raid_record: () => true,
    get_divede_status: () => ({ is_streaming: live }),
    toggle_divede: () => true,
    exclude_streamer: (args) => ({ starred: [], excluded: [(args as { entry: unknown }).entry] }),
    star_streamer: (args) => ({ starred: [(args as { entry: unknown }).entry], excluded: [] }),
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  resetRaidStore();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

it('shows the candidates in the order the back end gave them', async () => {
  await show();
  const names = [...document.querySelectorAll('.raid-card-name')].map((n) => n.textContent);
  expect(names).toEqual(['Mutua', 'Catty']);
  const mutua = within(card('1001')!);
  expect(mutua.getByText('Mutual')).toBeTruthy();
  expect(mutua.getByText('· 2x raider')).toBeTruthy();
  expect(mutua.getByText('Mutua live')).toBeTruthy();
  expect(mutua.getByText('+2 more')).toBeTruthy();
  expect(within(card('1002')!).getByText('Just Chatting')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Following (1)' })).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Similar (1)' }));
  expect(card('1001')).toBeNull();
  expect(card('1002')).toBeTruthy();
});

describe('raiding', () => {
  it('a refused start shows its text, with a cancel beside the 409 one', async () => {
    backend.handlers.start_raid = () => Promise.reject(IN_PROGRESS);
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    expect(screen.getByTestId('raid-error').textContent).toContain(`⚠️ ${IN_PROGRESS}`);
    expect(useRaidStore.getState()).toMatchObject({ raiding: false, raidingTarget: null, error: IN_PROGRESS });
    expect(screen.queryByTestId('raid-banner')).toBeNull();
    expect(backend.callsOf('record_raid')).toEqual([]);

    fireEvent.click(within(screen.getByTestId('raid-error')).getByRole('button', { name: 'Cancel Raid' }));
    await settle();
    expect(backend.callsOf('cancel_raid')).toHaveLength(1);
  });

  it('offers no cancel beside other refusals', async () => {
    backend.handlers.start_raid = () => Promise.reject('Target streamer is offline.');
    await show();
    fireEvent.click(raidNow('1002'));
    await settle();
    expect(within(screen.getByTestId('raid-error')).queryByRole('button')).toBeNull();
  });

  it('records the raid and counts down 90 seconds, then frees every card', async () => {
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    expect(backend.callsOf('start_raid')).toEqual([{ toBroadcasterId: '1001' }]);
    expect(backend.callsOf('record_raid')).toEqual([
      { userId: '1001', displayName: 'Mutua', profileImageUrl: '', viewerCount: 1200, raidType: 'outgoing' },
    ]);
    expect(screen.getByTestId('raid-banner').textContent).toContain('90s remaining');
    expect(raidNow('1001').textContent).toBe('Raiding...');
    expect((raidNow('1002') as HTMLButtonElement).disabled).toBe(true);
    expect((raidNow('1001') as HTMLButtonElement).disabled).toBe(false);

    backend.invoke.mockClear();
    await act(() => vi.advanceTimersByTimeAsync(89_000));
    expect(screen.getByTestId('raid-banner').textContent).toContain('1s remaining');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByTestId('raid-banner')).toBeNull();
    expect((raidNow('1002') as HTMLButtonElement).disabled).toBe(false);
    expect(backend.invoke).not.toHaveBeenCalled();
  });

  // The outgoing record the screen added goes again only when Twitch took the cancel.
  it.each([
    { case: 'cancel taken', cancel: () => true, removed: [{ id: 'rec-1' }] },
    { case: 'cancel refused', cancel: () => Promise.reject('Failed to cancel raid: 500 Internal Server Error - '), removed: [] },
  ])('a cancelled raid takes its history record back: $case', async ({ cancel, removed }) => {
    backend.handlers.cancel_raid = cancel;
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    const historyReads = backend.callsOf('get_raid_history').length;
    fireEvent.click(within(screen.getByTestId('raid-banner')).getByRole('button', { name: 'Cancel Raid' }));
    await settle();
    expect(backend.callsOf('remove_raid_record')).toEqual(removed);
    expect(backend.callsOf('get_raid_history').length).toBe(historyReads + removed.length);
    expect(useRaidStore.getState().raidRecord).toBe(removed.length ? null : 'rec-1');
  });

  it('a raid that went out keeps its record', async () => {
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(useRaidStore.getState().raidRecord).toBeNull();
    expect(backend.callsOf('remove_raid_record')).toEqual([]);
  });

  it('cancelling clears the raid within a second even when the cancel fails', async () => {
    backend.handlers.cancel_raid = () => Promise.reject('Failed to cancel raid: 500 Internal Server Error - ');
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    fireEvent.click(within(screen.getByTestId('raid-banner')).getByRole('button', { name: 'Cancel Raid' }));
    await settle();
    expect(screen.getByTestId('raid-banner').textContent).toContain('Countdown active on Twitch');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByTestId('raid-banner')).toBeNull();
  });

  // The auto-end after a raid, with no delay given (5 seconds).
  it.each([
    { case: 'live', live: true, cancel: false, toggled: 1 },
    { case: 'not live', live: false, cancel: false, toggled: 0 },
    { case: 'cancelled before it fires', live: true, cancel: true, toggled: 0 },
  ])('auto-end: $case', async ({ live: isLive, cancel, toggled }) => {
    prefs = { ...prefs, autoEndDivedeAfterRaid: true, autoEndDelaySeconds: 0 };
    live = isLive;
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    if (cancel) {
      fireEvent.click(within(screen.getByTestId('raid-banner')).getByRole('button', { name: 'Cancel Raid' }));
      await settle();
    }
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(backend.callsOf('toggle_divede')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(backend.callsOf('toggle_divede')).toHaveLength(toggled);
    expect(backend.callsOf('get_divede_status')).toHaveLength(cancel ? 0 : 1);
  });

  it('a failed start withdraws the auto-end an earlier raid left due', async () => {
    prefs = { ...prefs, autoEndDivedeAfterRaid: true, autoEndDelaySeconds: 10 };
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    backend.handlers.start_raid = () => Promise.reject(IN_PROGRESS);
    fireEvent.click(raidNow('1001'));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(backend.callsOf('toggle_divede')).toHaveLength(0);
  });

  it('leaving keeps the auto-end due', async () => {
    prefs = { ...prefs, autoEndDivedeAfterRaid: true, autoEndDelaySeconds: 3 };
    await show();
    fireEvent.click(raidNow('1001'));
    await settle();
    cleanup();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(backend.callsOf('toggle_divede')).toHaveLength(1);
  });
});

describe('the lists', () => {
  it('hiding removes the card at once; starring reloads nothing', async () => {
    await show();
    const loads = backend.callsOf('get_raid_candidates').length;
    fireEvent.click(within(card('1001')!).getByRole('button', { name: 'Add to favorites' }));
    await settle();
    expect(within(card('1001')!).getByRole('button', { name: 'Remove from favorites' })).toBeTruthy();
    fireEvent.click(within(card('1002')!).getByRole('button', { name: /Hide/ }));
    await settle();
    expect(card('1002')).toBeNull();
    expect(backend.callsOf('exclude_streamer')).toEqual([
      { entry: { userId: '1002', displayName: 'Catty', login: 'catty', profileImageUrl: '' } },
    ]);
    expect(backend.callsOf('get_raid_candidates')).toHaveLength(loads);
    expect(screen.getByRole('tab', { name: /Excluded/ }).textContent).toBe('Excluded1');
  });

  it('a selected target that left the candidates is forgotten', async () => {
    prefs = { ...prefs, selectedRaidTarget: 'gone' };
    await show();
    expect(backend.callsOf('save_matching_prefs')).toEqual([{ prefs: { ...prefs, selectedRaidTarget: null } }]);
  });
});

describe('the preferences dialog', () => {
  async function openDialog() {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Matching Preferences' }));
    return within(screen.getByRole('dialog'));
  }
  const saved = () => (backend.callsOf('save_matching_prefs').slice(-1)[0] as { prefs: RaidMatchingPreferences }).prefs;

  it('saves a pattern field as its trimmed pieces and shows them joined once left', async () => {
    const dialog = await openDialog();
    const field = dialog.getByRole('textbox', { name: 'Exclude Titles' }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'a , b,, c' } });
    await settle();
    expect(saved().titleExcludePatterns).toEqual(['a', 'b', 'c']);
    expect(field.value).toBe('a , b,, c');
    fireEvent.blur(field);
    expect(field.value).toBe('a, b, c');
    // A filter changed: the candidates are read again.
    expect(backend.callsOf('get_raid_candidates')).toHaveLength(2);
  });

  it.each([
    ['Max', '', 'viewerMax', 10000],
    ['Max', '0', 'viewerMax', 10000],
    ['Min', '', 'viewerMin', 0],
    ['Min', '250', 'viewerMin', 250],
  ] as const)('%s typed as %j saves %s %d', async (label, text, key, expected) => {
    const dialog = await openDialog();
    const field = dialog.getByRole('textbox', { name: label });
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: text } });
    await settle();
    expect(saved()[key]).toBe(expected);
  });

  it('a refused viewer bound springs back once the field is left', async () => {
    backend.handlers.save_matching_prefs = () => Promise.reject('invalid value: integer `-5`, expected u32');
    const dialog = await openDialog();
    const field = dialog.getByRole('textbox', { name: 'Min' }) as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '-5' } });
    await settle();
    fireEvent.blur(field);
    expect(field.value).toBe('10');
    expect(console.error).toHaveBeenCalledWith('Failed to save matching preferences:', expect.anything());
  });

  it('closes on a click outside it', async () => {
    await openDialog();
    fireEvent.click(screen.getByTestId('raid-prefs-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('the auto-raid switch', () => {
  it('saves the switch and starts the scheduler, then shows its uptime', async () => {
    await show();
    backend.handlers.save_auto_raid_config = () => null;
    backend.handlers.start_auto_raid_scheduler = () => null;
    backend.handlers.get_auto_raid_status = () => ({
      enabled: true,
      isRunning: true,
      divedeUptimeHours: 10.25,
      hoursUntilTrigger: 37.25,
    });
    fireEvent.click(screen.getByRole('switch', { name: 'Auto-Raid' }));
    await settle();
    expect(backend.callsOf('save_auto_raid_config')).toEqual([
      { config: { enabled: true, scheduleTime: '03:00', preferCriteria: 'recent_raiders' } },
    ]);
    expect(backend.callsOf('start_auto_raid_scheduler')).toHaveLength(1);
    expect(screen.getByTestId('auto-raid').textContent).toContain('Auto-Raid (10.3h / 47.5h)');
    expect(within(card('1001')!).getByText('Auto-Raid Target')).toBeTruthy();
  });

  it('a later visit starts a scheduler switched on that is found stopped', async () => {
    await show();
    cleanup();
    useRaidStore.setState({
      autoRaidConfig: { enabled: true, scheduleTime: '03:00', preferCriteria: 'recent_raiders' },
      autoRaidStatus: { enabled: true, isRunning: false, divedeUptimeHours: null, hoursUntilTrigger: null },
    });
    backend.handlers.start_auto_raid_scheduler = () => null;
    await show();
    expect(backend.callsOf('start_auto_raid_scheduler')).toHaveLength(1);
  });
});
