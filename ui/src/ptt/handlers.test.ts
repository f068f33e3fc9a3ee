import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));

import { invoke } from '../bridge';
import { createPttHandlers, type PttOptions } from './handlers';

const invokeMock = vi.mocked(invoke as unknown as (name: string, args?: Record<string, unknown>) => Promise<unknown>);

/** OBS as the commands see it: one audio source's volume, and every call made, in order. */
function fakeObs(volume: number | Error) {
  const calls: string[] = [];
  invokeMock.mockImplementation(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'get_input_volume') {
      calls.push(`get ${args.inputName}`);
      if (volume instanceof Error) throw 'OBS is not connected';
      return { volume, volume_db: null };
    }
    if (name === 'set_input_volume') calls.push(`volume ${args.inputName} ${args.volume}`);
    else if (name === 'set_input_mute') calls.push(`muted ${args.inputName} ${args.muted}`);
    else throw `Command ${name} not found`;
    return null;
  });
  return calls;
}

const options = (o: Partial<PttOptions> = {}): PttOptions => ({
  enabled: true, duckVolume: 20, micSource: 'Mic', audioSource: 'Music', beepVolume: 30, ...o,
});

function handlers(o: Partial<PttOptions> = {}, { connected = true, wait = () => Promise.resolve() } = {}) {
  const beep = vi.fn();
  const h = createPttHandlers({ options: () => options(o), obsConnected: () => connected, beep, wait });
  return { ...h, beep };
}

beforeEach(() => {
  invokeMock.mockReset();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('push-to-talk press and release', () => {
  it.each([
    [20, 80, 64],
    [100, 80, 0],
    [0, 80, 80],
  ])('a duck of %i%% lowers %i to %i while held, then restores it', async (duckVolume, volume, ducked) => {
    const calls = fakeObs(volume);
    const h = handlers({ duckVolume });
    await h.onPressed();
    expect(h.beep).toHaveBeenCalledWith(30);
    await h.onReleased();
    expect(calls).toEqual([
      'get Music', `volume Music ${ducked}`, 'muted Mic false',
      `volume Music ${volume}`, 'muted Mic true',
    ]);
  });

  it('restores 100% when the volume could not be read', async () => {
    const calls = fakeObs(new Error());
    const h = handlers();
    await h.onPressed();
    await h.onReleased();
    expect(calls).toEqual(['get Music', 'muted Mic false', 'volume Music 100', 'muted Mic true']);
    expect(console.error).toHaveBeenCalledWith('❌ [Global PTT] Duck error:', 'OBS is not connected');
  });

  it('runs a release that comes during the wait after the press: muted and restored at the end', async () => {
    const calls = fakeObs(80);
    let endWait = () => {};
    const h = handlers({}, { wait: () => new Promise<void>((r) => (endWait = r)) });
    const press = h.onPressed();
    const release = h.onReleased();
    await vi.waitFor(() => expect(calls).toEqual(['get Music', 'volume Music 64']));
    endWait();
    await Promise.all([press, release]);
    expect(calls).toEqual(['get Music', 'volume Music 64', 'muted Mic false', 'volume Music 80', 'muted Mic true']);
  });

  it('with no audio source only beeps and unmutes; a second press while held does nothing', async () => {
    const calls = fakeObs(80);
    const h = handlers({ audioSource: '' });
    await h.onPressed();
    await h.onPressed();
    expect(h.beep).toHaveBeenCalledTimes(1);
    await h.onReleased();
    await h.onReleased();
    expect(calls).toEqual(['muted Mic false', 'muted Mic true']);
  });

  it.each([
    ['switched off', { enabled: false }, true],
    ['OBS not connected', {}, false],
  ])('does nothing when %s', async (_what, o, connected) => {
    const calls = fakeObs(80);
    const h = handlers(o, { connected });
    await h.onPressed();
    await h.onReleased();
    expect(calls).toEqual([]);
    expect(h.beep).not.toHaveBeenCalled();
  });

  it('a release error skips the rest of the release', async () => {
    const calls = fakeObs(80);
    const h = handlers();
    await h.onPressed();
    invokeMock.mockImplementation(async (name: string) => {
      calls.push(name);
      throw 'OBS is not connected';
    });
    await h.onReleased();
    expect(calls.slice(3)).toEqual(['set_input_volume']);
    expect(console.error).toHaveBeenCalledWith('❌ [Global PTT] Release error:', 'OBS is not connected');
  });
});
