import { describe, expect, it, vi } from 'vitest';
import { createBridge, type BridgeObject } from './bridge';

type ReplyCb = (id: number, ok: boolean, json: string) => void;
type EventCb = (name: string, payloadJson: string) => void;

/** Stands in for the back-end object on the web channel and records what the page sends. */
function fakeObject(onInvoke?: (self: FakeObject, id: number, name: string, argsJson: string) => void) {
  const replyCbs: ReplyCb[] = [];
  const eventCbs: EventCb[] = [];
  const self = {
    invokes: [] as Array<[number, string, string]>,
    emits: [] as Array<[string, string]>,
    invoke(id: number, name: string, argsJson: string) {
      self.invokes.push([id, name, argsJson]);
      onInvoke?.(self, id, name, argsJson);
    },
    emitEvent(name: string, payloadJson: string) {
      self.emits.push([name, payloadJson]);
    },
    reply: { connect: (cb: ReplyCb) => void replyCbs.push(cb) },
    event: { connect: (cb: EventCb) => void eventCbs.push(cb) },
    sendReply: (id: number, ok: boolean, json: string) => replyCbs.forEach((cb) => cb(id, ok, json)),
    sendEvent: (name: string, payloadJson: string) => eventCbs.forEach((cb) => cb(name, payloadJson)),
  };
  return self satisfies BridgeObject;
}
type FakeObject = ReturnType<typeof fakeObject>;

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('bridge', () => {
  it('queues calls and emits until the channel is ready, then sends them in order', async () => {
    const bridge = createBridge();
    const version = bridge.invoke<string>('get_app_version');
    bridge.emit('early', { a: 1 });
    const greeting = bridge.invoke<string>('greet', { name: 'abc' });

    const obj = fakeObject();
    bridge.attach(obj);
    expect(obj.invokes).toEqual([
      [1, 'get_app_version', '{}'],
      [2, 'greet', '{"name":"abc"}'],
    ]);
    expect(obj.emits).toEqual([['early', '{"a":1}']]);

    obj.sendReply(2, true, '"Hello, abc! Welcome to Tollmoor!"');
    obj.sendReply(1, true, '"1.0.1"');
    await expect(version).resolves.toBe('1.0.1');
    await expect(greeting).resolves.toBe('Hello, abc! Welcome to Tollmoor!');
  });

  it('matches replies by id with several calls in flight answered out of order', async () => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    const calls = [0, 1, 2, 3].map((n) => bridge.invoke<unknown>('echo', { n }));
    const ids = obj.invokes.map(([id]) => id);
    expect(new Set(ids).size).toBe(4);

    // Answer in reverse; an unknown id and a repeated id are ignored.
    obj.sendReply(9999, true, '"stray"');
    for (const [id, , argsJson] of [...obj.invokes].reverse()) {
      obj.sendReply(id, true, JSON.stringify({ got: JSON.parse(argsJson).n }));
    }
    obj.sendReply(ids[0], true, '{"got":"again"}');

    expect(await Promise.all(calls)).toEqual([{ got: 0 }, { got: 1 }, { got: 2 }, { got: 3 }]);
  });

  it('settles a call whose reply arrives before the send returns', async () => {
    const bridge = createBridge();
    bridge.attach(fakeObject((self, id) => self.sendReply(id, true, 'null')));
    await expect(bridge.invoke('get_nothing')).resolves.toBeNull();
  });

  it.each([
    ['an error string', '"Command nope not found"', 'Command nope not found'],
    [
      'an argument error',
      JSON.stringify('invalid args `name` for command `greet`: command greet missing required key name'),
      'invalid args `name` for command `greet`: command greet missing required key name',
    ],
    ['an error that is not JSON', 'boom', 'boom'],
  ])('rejects with the plain text for %s', async (_label, json, expected) => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    const call = bridge.invoke('x');
    obj.sendReply(obj.invokes[0][0], false, json);
    await expect(call).rejects.toBe(expected);
  });

  it('rejects a successful reply that is not JSON instead of resolving it', async () => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    const call = bridge.invoke('x');
    obj.sendReply(obj.invokes[0][0], true, '{broken');
    await expect(call).rejects.toMatch(/invalid reply/);
  });

  it('delivers events to the listeners of that name until they unlisten', async () => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    const a = vi.fn();
    const b = vi.fn();
    const other = vi.fn();
    const unlistenA = await bridge.listen('tick', a);
    await bridge.listen('tick', b);
    await bridge.listen('other', other);

    obj.sendEvent('tick', '{"n":1}');
    obj.sendEvent('tick', 'null');
    unlistenA();
    obj.sendEvent('tick', '[2]');

    expect(a.mock.calls).toEqual([[{ event: 'tick', payload: { n: 1 } }], [{ event: 'tick', payload: null }]]);
    expect(b.mock.calls.map(([e]) => e.payload)).toEqual([{ n: 1 }, null, [2]]);
    expect(other).not.toHaveBeenCalled();
  });

  it('keeps delivering when one listener throws', async () => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await bridge.listen('tick', () => {
      throw new Error('listener bug');
    });
    await bridge.listen('tick', after);
    obj.sendEvent('tick', '1');
    expect(after).toHaveBeenCalledWith({ event: 'tick', payload: 1 });
    spy.mockRestore();
  });

  it('sends emits to the back end with "null" for no payload', () => {
    const bridge = createBridge();
    const obj = fakeObject();
    bridge.attach(obj);
    bridge.emit('e2e-ping', { n: 1 });
    bridge.emit('bare');
    expect(obj.emits).toEqual([
      ['e2e-ping', '{"n":1}'],
      ['bare', 'null'],
    ]);
  });

  it('exposes itself on window and keeps calls pending without a transport', async () => {
    const mod = await import('./bridge');
    const w = window as unknown as { corvuline: Record<string, unknown> };
    expect(w.corvuline.invoke).toBe(mod.invoke);
    expect(w.corvuline.listen).toBe(mod.listen);
    expect(w.corvuline.emit).toBe(mod.emit);
    let settled = false;
    mod.invoke('get_app_version').finally(() => (settled = true));
    await flush();
    expect(settled).toBe(false);
  });
});
