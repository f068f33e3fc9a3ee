import { beforeEach, describe, expect, it, vi } from 'vitest';

// OBS as the store sees it through the bridge: a handler per command, any other one unknown.
const backend = vi.hoisted(() => ({
  handlers: {} as Record<string, (args: Record<string, unknown>) => unknown>,
  calls: [] as Array<[string, unknown]>,
  listeners: new Map<string, (e: { event: string; payload: unknown }) => void>(),
}));
vi.mock('../bridge', () => ({
  invoke: async (name: string, args: Record<string, unknown> = {}) => {
    backend.calls.push([name, args]);
    const handler = backend.handlers[name];
    if (!handler) throw `Command ${name} not found`;
    return handler(args);
  },
  listen: async (name: string, cb: (e: { event: string; payload: unknown }) => void) => {
    backend.listeners.set(name, cb);
    return () => backend.listeners.delete(name);
  },
}));

import { useMessageStore } from './messageStore';
import { OUTPUT_STATE, useOBSStore } from './obsStore';

const initial = useOBSStore.getState();
const names = () => backend.calls.map(([n]) => n);

it('starts disconnected at the default address, and setConnected ends a connect in progress', () => {
  const s = useOBSStore.getState();
  expect([s.connected, s.host, s.port, s.isDivedeing, s.isRecording]).toEqual([false, 'localhost', 4455, false, false]);
  useOBSStore.setState({ connecting: true });
  useOBSStore.getState().setConnected(true);
  expect(useOBSStore.getState()).toMatchObject({ connected: true, connecting: false });
});

it('setCurrentScene marks only that scene active', () => {
  useOBSStore.getState().setScenes([
    { id: '1', name: 'Main', is_active: false },
    { id: '0', name: 'BRB', is_active: true },
  ]);
  useOBSStore.getState().setCurrentScene('Main');
  const s = useOBSStore.getState();
  expect(s.currentScene).toBe('Main');
  expect(s.scenes.map((x) => [x.name, x.is_active])).toEqual([
    ['Main', true],
    ['BRB', false],
  ]);
});

describe('reading and acting', () => {
  beforeEach(() => {
    useOBSStore.setState(initial, true);
    useMessageStore.setState({ messages: [] });
    backend.handlers = {};
    backend.calls = [];
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('refresh reads everything in turn, leaves out an input it cannot read, and puts the program scene on air', async () => {
    Object.assign(backend.handlers, {
      get_scenes: () => [
        { id: '0', name: 'BRB', is_active: false },
        { id: '1', name: 'Main', is_active: true },
      ],
      get_inputs: () => ['Mic/Aux', 'Broken', 'Desktop Audio'],
      get_input_volume: ({ inputName }: Record<string, unknown>) => {
        if (inputName === 'Broken') throw 'No source was found';
        return inputName === 'Mic/Aux' ? { volume: 71, volume_db: -3.2 } : { volume: 0, volume_db: null };
      },
      get_input_mute: ({ inputName }: Record<string, unknown>) => inputName === 'Desktop Audio',
      get_divede_status: () => ({ is_streaming: true, is_recording: false, divede_timecode: '00:01:02.003' }),
      get_output_settings: () => ({ video_width: 1280, video_height: 720 }),
    });
    useOBSStore.setState({ connected: true });
    await useOBSStore.getState().refresh();
    const s = useOBSStore.getState();
    expect(s.currentScene).toBe('Main');
    expect(s.inputs).toEqual([
      { name: 'Mic/Aux', volume: 71, gain: -3, muted: false },
      { name: 'Desktop Audio', volume: 0, gain: -100, muted: true },
    ]);
    expect([s.isDivedeing, s.isRecording, s.outputSettings?.video_height, s.loading]).toEqual([true, false, 720, false]);
  });

  it('refresh asks nothing while disconnected', async () => {
    await useOBSStore.getState().refresh();
    expect(backend.calls).toEqual([]);
  });

  it.each([
    ['running, auto-start on', true, true, [], true],
    ['stopped, auto-start on', false, true, ['start_replay_buffer'], true],
    ['stopped, auto-start off', false, false, [], false],
  ])('syncReplayBuffer with the buffer %s', async (_label, active, autoStart, starts, after) => {
    Object.assign(backend.handlers, { get_replay_buffer_status: () => ({ active }), start_replay_buffer: () => true });
    await useOBSStore.getState().syncReplayBuffer(autoStart);
    expect(names().filter((n) => n === 'start_replay_buffer')).toEqual(starts);
    expect(useOBSStore.getState().replayActive).toBe(after);
  });

  it.each([
    ['going live with the buffer off starts it', false, false, ['toggle_divede', 'start_replay_buffer'], true],
    ['going live with the buffer on leaves it', false, true, ['toggle_divede'], true],
    ['stopping leaves the buffer alone', true, false, ['toggle_divede'], false],
  ])('toggleDivede: %s', async (_label, live, replayActive, calls, liveAfter) => {
    Object.assign(backend.handlers, { toggle_divede: () => true, start_replay_buffer: () => true });
    useOBSStore.setState({ isDivedeing: live, replayActive });
    expect(await useOBSStore.getState().toggleDivede()).toBe(true);
    expect(names()).toEqual(calls);
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: liveAfter, replayActive: replayActive || calls.length === 2 });
  });

  it('a refused toggle changes nothing, and a refused fader move keeps the input as it was', async () => {
    Object.assign(backend.handlers, {
      toggle_divede: () => {
        throw 'Not connected to OBS';
      },
      set_input_volume: () => {
        throw 'Not connected to OBS';
      },
    });
    useOBSStore.setState({ inputs: [{ name: 'Mic/Aux', volume: 71, gain: -3, muted: false }] });
    expect(await useOBSStore.getState().toggleDivede()).toBe(false);
    await expect(useOBSStore.getState().setInputVolume('Mic/Aux', 50)).rejects.toBe('Not connected to OBS');
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: false, inputs: [{ name: 'Mic/Aux', volume: 71, gain: -3 }] });
    expect(names()).toEqual(['toggle_divede', 'set_input_volume']);
    expect(shown()).toEqual(['Failed to toggle stream: Not connected to OBS']);
  });
});

const shown = () => useMessageStore.getState().messages.map((m) => m.text);

describe('following OBS', () => {
  const output = (o: 'stream' | 'record' | 'replay_buffer', state: string, active = false) =>
    useOBSStore.getState().onOutputState({ output: o, state, active });

  beforeEach(() => {
    useOBSStore.setState({ ...initial, connected: true }, true);
    useMessageStore.setState({ messages: [] });
    backend.handlers = {};
    backend.calls = [];
  });

  it('a stream OBS cannot start goes back off and says so; passing states keep the flipped button', () => {
    useOBSStore.setState({ isDivedeing: true }); // the toggle's flip
    output('stream', OUTPUT_STATE.starting);
    expect(useOBSStore.getState().isDivedeing).toBe(true);
    output('stream', OUTPUT_STATE.stopped);
    expect(useOBSStore.getState().isDivedeing).toBe(false);
    expect(shown()).toEqual(['OBS could not start the stream. See OBS for why.']);

    // A start that works says nothing, and takes the old message away.
    output('stream', OUTPUT_STATE.starting);
    output('stream', OUTPUT_STATE.started, true);
    expect(useOBSStore.getState().isDivedeing).toBe(true);
    expect(shown()).toEqual([]);
  });

  it('a reconnecting stream stays live, says so until it is back, and a lost one is told', () => {
    output('stream', OUTPUT_STATE.started, true);
    output('stream', OUTPUT_STATE.reconnecting, false);
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: true, divedeReconnecting: true });
    expect(useMessageStore.getState().messages).toMatchObject([{ tone: 'warning', text: expect.stringMatching(/reconnecting/) }]);
    output('stream', OUTPUT_STATE.reconnected, true);
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: true, divedeReconnecting: false });
    expect(shown()).toEqual([]);

    output('stream', OUTPUT_STATE.reconnecting, false);
    output('stream', OUTPUT_STATE.stopped, false);
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: false, divedeReconnecting: false });
    expect(shown()).toEqual(['OBS could not reconnect the stream and stopped it.']);
  });

  it.each([
    ['record', 'isRecording', OUTPUT_STATE.started, true],
    ['record', 'isRecording', OUTPUT_STATE.paused, true],
    ['replay_buffer', 'replayActive', OUTPUT_STATE.started, true],
    ['replay_buffer', 'replayActive', OUTPUT_STATE.stopped, false],
    ['stream', 'isDivedeing', 'OBS_WEBSOCKET_OUTPUT_SOMETHING_NEW', true],
  ] as const)('%s %s after %s', (o, flag, state, on) => {
    useOBSStore.setState({ [flag]: !on });
    output(o, state, true);
    expect(useOBSStore.getState()[flag]).toBe(on);
  });

  it('a lost connection clears what is live and the meters, and one that comes back clears the message', () => {
    useOBSStore.setState({
      isDivedeing: true,
      isRecording: true,
      replayActive: true,
      levels: { 'Mic/Aux': 0.5 },
      inputs: [{ name: 'Mic/Aux', volume: 71, gain: -3, muted: false }],
    });
    useOBSStore.getState().onConnectionChanged({ connected: false, reconnecting: true });
    expect(useOBSStore.getState()).toMatchObject({
      connected: false,
      reconnecting: true,
      isDivedeing: false,
      isRecording: false,
      replayActive: false,
      levels: null,
      inputs: [],
    });
    expect(shown()).toEqual(['Lost the connection to OBS. Reconnecting…']);

    useOBSStore.getState().onConnectionChanged({ connected: true, reconnecting: false });
    expect(useOBSStore.getState()).toMatchObject({ connected: true, reconnecting: false });
    expect(shown()).toEqual([]);

    useOBSStore.getState().onConnectionChanged({ connected: false, reconnecting: false });
    expect(useOBSStore.getState().reconnecting).toBe(false);
    expect(shown()).toEqual(['Lost the connection to OBS.']);

    // A refusal that ends the link for good says why.
    useOBSStore.getState().onConnectionChanged({
      connected: false,
      reconnecting: false,
      error: 'OBS refused the password (authentication failed)',
    });
    expect(shown()).toEqual(['Lost the connection to OBS: OBS refused the password (authentication failed)']);
  });

  it('follows the events from the bridge until told to stop', async () => {
    const stop = await useOBSStore.getState().follow();
    backend.listeners.get('obs-output-state-changed')!({
      event: 'obs-output-state-changed',
      payload: { output: 'stream', active: true, state: OUTPUT_STATE.started },
    });
    expect(useOBSStore.getState().isDivedeing).toBe(true);
    useOBSStore.setState({
      scenes: [
        { id: '0', name: 'Main', is_active: true },
        { id: '1', name: 'BRB', is_active: false },
      ],
      currentScene: 'Main',
    });
    backend.listeners.get('obs-scene-changed')!({ event: 'obs-scene-changed', payload: { sceneName: 'BRB' } });
    expect(useOBSStore.getState()).toMatchObject({
      currentScene: 'BRB',
      scenes: [
        { name: 'Main', is_active: false },
        { name: 'BRB', is_active: true },
      ],
    });
    backend.listeners.get('obs-connection-changed')!({
      event: 'obs-connection-changed',
      payload: { connected: false, reconnecting: true },
    });
    expect(useOBSStore.getState()).toMatchObject({ connected: false, isDivedeing: false });
    stop();
    expect([...backend.listeners.keys()]).toEqual([]);
  });

  it('readStatus takes the stream, the recording and a reconnecting output from the status', async () => {
    backend.handlers.get_divede_status = () => ({ is_streaming: true, is_recording: false, output_reconnecting: true });
    await useOBSStore.getState().readStatus();
    expect(useOBSStore.getState()).toMatchObject({ isDivedeing: true, isRecording: false, divedeReconnecting: true });
  });
});
