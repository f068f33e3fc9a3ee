import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend());
vi.mock('../bridge', () => backend.bridge);

import { createPttHandlers, type PttOptions } from './handlers';

/** OBS with one audio source at `volume` (or failing to read it); gives every call made, in order. */
function fakeObs(volume: number | Error) {
  backend.answer({
    get_input_volume: () => {
      if (volume instanceof Error) throw 'OBS is not connected';
      return { volume, volume_db: null };
    },
    set_input_volume: () => null,
    set_input_mute: () => null,
  });
  return () =>
    backend.invoke.mock.calls.map(([name, a]) => {
      const args = a as Record<string, unknown>;
      if (name === 'get_input_volume') return `get ${args.inputName}`;
      if (name === 'set_input_volume') return `volume ${args.inputName} ${args.volume}`;
      return `muted ${args.inputName} ${args.muted}`;
    });
}

const options = (o: Partial<PttOptions> = {}): PttOptions => ({
  enabled: true,
  duckVolume: 20,
  micSource: 'Mic',
  audioSource: 'Music',
  beepVolume: 30,
  ...o,
});

function handlers(o: Partial<PttOptions> = {}, { connected = true, wait = () => Promise.resolve() } = {}) {
  const beep = vi.fn();
  const h = createPttHandlers({ options: () => options(o), obsConnected: () => connected, beep, wait });
  return { ...h, beep };
}

beforeEach(() => {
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
    expect(calls()).toEqual([
      'get Music',
      `volume Music ${ducked}`,
      'muted Mic false',
      `volume Music ${volume}`,
      'muted Mic true',
    ]);
  });

  it('restores 100% when the volume could not be read', async () => {
    const calls = fakeObs(new Error());
    const h = handlers();
    await h.onPressed();
    await h.onReleased();
    expect(calls()).toEqual(['get Music', 'muted Mic false', 'volume Music 100', 'muted Mic true']);
    expect(console.error).toHaveBeenCalledWith('❌ [Global PTT] Duck error:', 'OBS is not connected');
  });

  it('runs a release that comes during the wait after the press: muted and restored at the end', async () => {
    const calls = fakeObs(80);
    let endWait = () => {};
    const h = handlers({}, { wait: () => new Promise<void>((r) => (endWait = r)) });
    const press = h.onPressed();
    const release = h.onReleased();
    await vi.waitFor(() => expect(calls()).toEqual(['get Music', 'volume Music 64']));
    endWait();
    await Promise.all([press, release]);
    expect(calls()).toEqual(['get Music', 'volume Music 64', 'muted Mic false', 'volume Music 80', 'muted Mic true']);
  });

  it('with no audio source only beeps and unmutes; a second press while held does nothing', async () => {
    const calls = fakeObs(80);
    const h = handlers({ audioSource: '' });
    await h.onPressed();
    await h.onPressed();
    expect(h.beep).toHaveBeenCalledTimes(1);
    await h.onReleased();
    await h.onReleased();
    expect(calls()).toEqual(['muted Mic false', 'muted Mic true']);
  });

  it.each([
    ['switched off', { enabled: false }, true],
    ['OBS not connected', {}, false],
  ])('does nothing when %s', async (_what, o, connected) => {
    const calls = fakeObs(80);
    const h = handlers(o, { connected });
    await h.onPressed();
    await h.onReleased();
    expect(calls()).toEqual([]);
    expect(h.beep).not.toHaveBeenCalled();
  });

  it('a release error skips the rest of the release', async () => {
    const calls = fakeObs(80);
    const h = handlers();
    await h.onPressed();
    backend.handlers.set_input_volume = () => {
      throw 'OBS is not connected';
    };
    await h.onReleased();
    expect(calls().slice(3)).toEqual(['volume Music 80']);
    expect(console.error).toHaveBeenCalledWith('❌ [Global PTT] Release error:', 'OBS is not connected');
  });
});
