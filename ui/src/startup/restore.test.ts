import { describe, expect, it, vi } from 'vitest';
import { modelLoadDelayMs, runStartupRestore, type RestoreDeps } from './restore';

type Answers = Record<string, unknown | ((args: Record<string, unknown>) => unknown)>;

// A back end that answers the named commands and fails every other one as an unknown command,
// the way the dispatcher does.
function harness(answers: Answers, platform = 'Linux x86_64') {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const lines: string[] = [];
  const sleeps: number[] = [];
  const setOBSConnected = vi.fn();
  const fmt = (args: unknown[]) => args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' ');
  const deps: RestoreDeps = {
    invoke: async <T>(name: string, args?: Record<string, unknown>) => {
      calls.push([name, args]);
      if (!(name in answers)) throw `Command ${name} not found`;
      const a = answers[name];
      const value = typeof a === 'function' ? (a as (x: Record<string, unknown>) => unknown)(args ?? {}) : a;
      if (value instanceof Error) throw value.message;
      return value as T;
    },
    loadSettings: async () => {
      calls.push(['loadSettings', undefined]);
    },
    setOBSConnected,
    platform,
    sleep: async (ms) => {
      sleeps.push(ms);
    },
    log: { log: (...a: unknown[]) => lines.push(fmt(a)), warn: (...a: unknown[]) => lines.push(fmt(a)) },
  };
  return { deps, calls, names: () => calls.map(([n]) => n), lines, sleeps, setOBSConnected };
}

describe('start-up restore', () => {
  it('goes through every step in order when no command is there yet', async () => {
    const h = harness({});
    await runStartupRestore(h.deps);
    expect(h.names()).toEqual([
      'loadSettings',
      'restore_twitch',
      'get_saved_obs_config',
      'hue_restore',
      'get_youtube_settings',
      'get_whisper_settings',
    ]);
    expect(h.lines).toEqual([
      '🚀 App startup - restoring connections...',
      '✅ Settings loaded',
      'ℹ️ No saved Twitch connection',
      'ℹ️ No saved OBS config',
      'ℹ️ No saved Hue connection',
      'ℹ️ YouTube auto-connect not available: Command get_youtube_settings not found',
      'ℹ️ Whisper auto-load not available: Command get_whisper_settings not found',
      '🚀 App startup complete',
    ]);
  });

  it('tries the default OBS address with a null password and keeps OBS disconnected when it is not there', async () => {
    const h = harness({
      get_saved_obs_config: { host: 'localhost', port: 4455, password: '' },
      connect_obs: new Error('Failed to connect to OBS'),
    });
    await runStartupRestore(h.deps);
    expect(h.calls.find(([n]) => n === 'connect_obs')?.[1]).toEqual({
      config: { host: 'localhost', port: 4455, password: null },
    });
    expect(h.lines).toContain('ℹ️ OBS not available (may not be running)');
    expect(h.setOBSConnected).not.toHaveBeenCalled();
  });

  it('marks OBS connected after a successful connect and passes a saved password on', async () => {
    const h = harness({ get_saved_obs_config: { host: '10.0.0.5', port: 4456, password: 's3cret' }, connect_obs: null });
    await runStartupRestore(h.deps);
    expect(h.calls.find(([n]) => n === 'connect_obs')?.[1]).toEqual({
      config: { host: '10.0.0.5', port: 4456, password: 's3cret' },
    });
    expect(h.setOBSConnected).toHaveBeenCalledWith(true);
    expect(h.lines).toContain('✅ OBS connected');
  });

  it('runs the remaining steps when the restored Twitch chat cannot connect', async () => {
    const h = harness({
      restore_twitch: { connected: true, user_name: 'streamer' },
      connect_twitch_chat: new Error('chat refused'),
      get_saved_obs_config: { host: '' },
      hue_restore: null,
      get_youtube_settings: { api_key: 'k', video_id: 'v' },
      get_youtube_chat_status: { connected: false, connecting: false },
      connect_youtube_chat: null,
      get_whisper_settings: { auto_load_model: false },
    });
    await runStartupRestore(h.deps);
    expect(h.names()).toEqual([
      'loadSettings',
      'restore_twitch',
      'connect_twitch_chat',
      'get_saved_obs_config',
      'hue_restore',
      'get_youtube_settings',
      'get_youtube_chat_status',
      'connect_youtube_chat',
      'get_whisper_settings',
    ]);
    expect(h.lines).toEqual(
      expect.arrayContaining([
        '✅ Twitch restored: streamer',
        '⚠️ Could not auto-connect Twitch chat: chat refused',
        '✅ Hue connection check complete',
        '🔴 [YouTube] Auto-connecting at startup...',
        '✅ YouTube chat connected',
      ]),
    );
  });

  it.each([
    ['a key but no video id', { api_key: 'k', video_id: '' }, undefined],
    ['chat already connecting', { api_key: 'k', video_id: 'v' }, { connected: false, connecting: true }],
  ])('makes no YouTube connect with %s', async (_label, settings, status) => {
    const h = harness({ get_youtube_settings: settings, ...(status ? { get_youtube_chat_status: status } : {}) });
    await runStartupRestore(h.deps);
    expect(h.names()).not.toContain('connect_youtube_chat');
    if (!status) expect(h.names()).not.toContain('get_youtube_chat_status');
  });

  it('reports a settings load that fails and goes on', async () => {
    const h = harness({});
    h.deps.loadSettings = () => Promise.reject('disk on fire');
    await runStartupRestore(h.deps);
    expect(h.lines[1]).toBe('⚠️ Could not load settings: disk on fire');
    expect(h.lines[h.lines.length - 1]).toBe('🚀 App startup complete');
  });

  const whisper = { auto_load_model: true, model_size: 'base', dictation_hotkey: 'Control+Alt+D' };

  it.each([
    ['Linux x86_64', 1000],
    ['MacIntel', 5000],
  ])('on %s waits %i ms, loads the model, then registers the dictation key', async (platform, wait) => {
    const h = harness(
      {
        get_whisper_settings: whisper,
        get_whisper_status: { model_loaded: false },
        load_whisper_model: null,
        register_dictation_hotkey: null,
      },
      platform,
    );
    await runStartupRestore(h.deps);
    expect(h.sleeps).toEqual([wait]);
    expect(h.calls.slice(-3)).toEqual([
      ['get_whisper_status', undefined],
      ['load_whisper_model', { modelSize: 'base' }],
      ['register_dictation_hotkey', { hotkey: 'Control+Alt+D' }],
    ]);
    expect(h.lines).toEqual(
      expect.arrayContaining([
        `🔄 Auto-loading Whisper model in ${wait / 1000}s: base`,
        '✅ Whisper model loaded: base',
        '✅ Dictation hotkey registered: Control+Alt+D',
      ]),
    );
  });

  it('registers no dictation key after a failed load, and loads nothing when the model is there', async () => {
    const failed = harness({
      get_whisper_settings: whisper,
      get_whisper_status: { model_loaded: false },
      load_whisper_model: new Error('no GPU'),
    });
    await runStartupRestore(failed.deps);
    expect(failed.names()).not.toContain('register_dictation_hotkey');
    expect(failed.lines).toContain('⚠️ Could not auto-load Whisper model: no GPU');

    const loaded = harness({ get_whisper_settings: whisper, get_whisper_status: { model_loaded: true } });
    await runStartupRestore(loaded.deps);
    expect(loaded.names()).not.toContain('load_whisper_model');
    expect(loaded.sleeps).toEqual([]);
    expect(loaded.lines).toContain('✅ Whisper model already loaded');
  });

  it('takes the Mac wait from the platform text in any case', () => {
    expect([modelLoadDelayMs('macintel'), modelLoadDelayMs('Win32'), modelLoadDelayMs('')]).toEqual([5000, 1000, 1000]);
  });
});
