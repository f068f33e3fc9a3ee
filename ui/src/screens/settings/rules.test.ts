import { describe, expect, it } from 'vitest';
import {
  WIDTH_LIMITS,
  captureKeys,
  chordText,
  delayClock,
  delayText,
  downloadPercent,
  hotkeyFromKeys,
  isMissingCommand,
  isUpdatesNotSetUp,
  launchAtLoginLine,
  maskText,
  nextReveal,
  obsConnectionLine,
  readPixels,
  revealTooltip,
  updateLine,
} from './rules';
import { commandReads, restoreSettingsScreen, type RestoreSink } from './restore';

const key = (key: string, mods: Partial<Record<'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({
  key,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('masking', () => {
  it.each([
    ['localhost:4455', '████████████'],
    ['1.2.3:9', '███████'],
    ['', ''],
  ])('%s masks as %s', (text, masked) => expect(maskText(text)).toBe(masked));

  it('needs two clicks to reveal and one to hide', () => {
    expect(revealTooltip('hidden')).toBe('Show (click twice)');
    expect(nextReveal('hidden')).toBe('armed');
    expect(revealTooltip('armed')).toBe('Click again to reveal');
    expect(nextReveal('armed')).toBe('revealed');
    expect(revealTooltip('revealed')).toBe('Hide');
    expect(nextReveal('revealed')).toBe('hidden');
  });
});

describe('the words of the system', () => {
  it.each([
    // Linux grabs Command as Super: the chord is shown the way Linux names its keys.
    ['Command+Shift+T', 'linux', 'Super+Shift+T'],
    ['Control+Option+K', 'linux', 'Ctrl+Alt+K'],
    ['cmd+ctrl+F5', 'linux', 'Super+Ctrl+F5'],
    ['Meta+Space', 'linux', 'Super+Space'],
    ['Shift+Mouse4', 'linux', 'Shift+Mouse4'],
    ['Press keys...', 'linux', 'Press keys...'],
    // A macOS build, and a page that has not heard yet, keep the stored words.
    ['Command+Shift+T', 'macos', 'Command+Shift+T'],
    ['Control+Option+K', null, 'Control+Option+K'],
  ] as const)('%s on %s reads %s', (chord, platform, shown) => expect(chordText(chord, platform)).toBe(shown));

  it.each([
    ['linux', 'Start at login'],
    ['macos', 'Start when macOS boots'],
    [null, 'Start when macOS boots'],
  ] as const)('the launch-at-login line on %s', (platform, line) => expect(launchAtLoginLine(platform)).toBe(line));
});

describe('obsConnectionLine', () => {
  it.each([
    [true, false, 'Connected to localhost:4455'],
    [false, true, 'Reconnecting to localhost:4455...'],
    [false, false, 'Not connected'],
  ])('connected %s, reconnecting %s', (connected, reconnecting, line) => {
    expect(obsConnectionLine(connected, reconnecting, 'localhost:4455')).toBe(line);
  });
});

describe('delay', () => {
  it.each([
    [0, 'No delay', '0:00'],
    [135, '2m 15s delay', '2:15'],
    [900, '15m 0s delay', '15:00'],
    [45, '0m 45s delay', '0:45'],
  ])('%i seconds', (s, line, clock) => {
    expect(delayText(s)).toBe(line);
    expect(delayClock(s)).toBe(clock);
  });
});

describe('hotkey capture', () => {
  it.each([
    [key('t', { metaKey: true, shiftKey: true }), ['Command', 'Shift', 'T'], 'Command+Shift+T'],
    [key('F5', { ctrlKey: true, altKey: true }), ['Control', 'Option', 'F5'], 'Control+Option+F5'],
    [key('t'), ['T'], 'T'],
    [key('Shift', { shiftKey: true, metaKey: true }), ['Command', 'Shift'], null],
    [
      key(' ', { ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }),
      ['Command', 'Control', 'Option', 'Shift', ' '],
      'Command+Control+Option+Shift+ ',
    ],
  ])('%o', (e, keys, text) => {
    expect(captureKeys(e)).toEqual(keys);
    expect(hotkeyFromKeys(keys)).toBe(text);
  });
});

describe('update row', () => {
  it('reads by priority', () => {
    const base = { version: '1.2.0', offered: null, upToDate: false, percent: null };
    expect(updateLine(base)).toBe('Version 1.2.0');
    expect(updateLine({ ...base, upToDate: true })).toBe('Version 1.2.0 — up to date');
    expect(updateLine({ ...base, upToDate: true, offered: '2.0.0' })).toBe('Update available: v2.0.0');
    expect(updateLine({ ...base, offered: '2.0.0', percent: 42 })).toBe('Downloading update… 42%');
    // A check that could not be made is never "up to date".
    expect(updateLine({ ...base, checkFailed: 'not-set-up' })).toBe('Updates are not set up in this build');
    expect(updateLine({ ...base, checkFailed: 'failed' })).toBe('Version 1.2.0 — could not check for updates');
    expect(isUpdatesNotSetUp('Updates are not set up in this build (no public key)')).toBe(true);
    expect(isUpdatesNotSetUp('Failed to fetch the update manifest: 404')).toBe(false);
    expect(downloadPercent(50, null)).toBe(0);
    expect(downloadPercent(1, 3)).toBe(33);
  });
});

describe('custom resolution entries', () => {
  const refused = { error: 'Width must be a whole number of pixels from 320 to 7680.' };
  it.each([
    ['2560', { value: 2560 }],
    [' 1280 ', { value: 1280 }],
    ['320', { value: 320 }],
    ['7680', { value: 7680 }],
    ['', { value: 1920 }],
    ['0', { value: 1920 }],
    ['-5', refused],
    ['1.5', refused],
    ['1e3', refused],
    ['319', refused],
    ['7681', refused],
    ['99999999999', refused],
  ])('"%s"', (text, read) => expect(readPixels(text, WIDTH_LIMITS)).toEqual(read));
});

function recorder() {
  const seen: string[] = [];
  const sink = new Proxy(
    {},
    {
      get:
        (_t, name: string) =>
        (...args: unknown[]) =>
          seen.push(`${name}:${JSON.stringify(args)}`),
    },
  ) as RestoreSink;
  return { seen, sink };
}
const quiet = { log: () => {}, warn: () => {}, error: () => {} };

describe('opening restore', () => {
  it('skips only the steps whose command does not exist yet', async () => {
    const calls: string[] = [];
    const invoke = async (name: string): Promise<never> => {
      calls.push(name);
      const answers: Record<string, unknown> = {
        restore_twitch: { connected: true, user_name: 'streamer', broadcaster_type: 'partner' },
        restore_twitch_bot: { connected: true, user_name: 'botty' },
        get_saved_obs_config: { host: 'localhost', port: 4455, password: null },
        get_focus_mode_hotkey: 'Command+Shift+T',
      };
      if (name in answers) return answers[name] as never;
      throw `Command ${name} not found`;
    };
    const { seen, sink } = recorder();
    await restoreSettingsScreen(invoke as never, sink, quiet, commandReads(invoke as never));
    expect(seen).toEqual(['obsForm:[{"host":"localhost","port":4455,"password":null}]', 'hotkey:["Command+Shift+T"]', 'done:[]']);
  });

  it('stops at any other failure and still ends loading', async () => {
    const calls: string[] = [];
    const invoke = async (name: string): Promise<never> => {
      calls.push(name);
      if (name === 'restore_twitch') return { connected: true, user_name: 's', broadcaster_type: 'affiliate' } as never;
      if (name === 'get_hue_status') throw 'Bridge unreachable';
      if (name === 'restore_twitch_bot') return { connected: false } as never;
      if (name === 'get_saved_obs_config') return { host: 'h', port: 1, password: null } as never;
      if (name === 'get_chat_status') return { connected: true } as never;
      return null as never;
    };
    const { seen, sink } = recorder();
    await restoreSettingsScreen(invoke as never, sink, quiet, commandReads(invoke as never));
    expect(calls).not.toContain('get_focus_mode_hotkey');
    expect(calls).not.toContain('get_youtube_settings');
    expect(seen[seen.length - 1]).toBe('done:[]');
    expect(isMissingCommand('Bridge unreachable')).toBe(false);
  });
});
