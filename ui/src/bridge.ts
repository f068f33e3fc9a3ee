// The page's only way to the back end: commands, events from the back end and events to it,
// carried by the Qt web channel. Nothing else in the page touches the channel.
import type { Invoke } from './api/commands';

/** One signal of the back-end object, as the web channel exposes it. */
export interface Signal<Args extends unknown[]> {
  connect(cb: (...args: Args) => void): void;
}

/** The back-end object published on the channel under the name "bridge". */
export interface BridgeObject {
  invoke(id: number, name: string, argsJson: string): void;
  emitEvent(name: string, payloadJson: string): void;
  reply: Signal<[id: number, ok: boolean, json: string]>;
  event: Signal<[name: string, payloadJson: string]>;
}

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventCallback<T> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

export interface Bridge {
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(name: string, cb: EventCallback<T>): Promise<Unlisten>;
  emit(name: string, payload?: unknown): void;
  /** Hands the bridge its back-end object; calls queued until then go out in order. */
  attach(object: BridgeObject): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

function parseOr(text: string, fallback: unknown): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function createBridge(): Bridge {
  let object: BridgeObject | null = null;
  // Sends waiting for the channel, in call order.
  let queued: Array<(o: BridgeObject) => void> = [];
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<EventCallback<unknown>>>();
  let nextId = 1;

  function send(fn: (o: BridgeObject) => void) {
    if (object) fn(object);
    else queued.push(fn);
  }

  function onReply(id: number, ok: boolean, json: string) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let value: unknown;
    try {
      value = JSON.parse(json);
    } catch {
      // A reply that is not JSON must not pass for a result, nor leave the call hanging.
      call.reject(ok ? `invalid reply: ${json}` : json);
      return;
    }
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function onEvent(name: string, payloadJson: string) {
    const set = listeners.get(name);
    if (!set) return;
    const payload = parseOr(payloadJson, null);
    for (const cb of [...set]) {
      try {
        cb({ event: name, payload });
      } catch (err) {
        console.error(`listener of "${name}" failed:`, err);
      }
    }
  }

  return {
    invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        const id = nextId++;
        // Recorded before sending: a reply may arrive before invoke() returns.
        pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
        const argsJson = JSON.stringify(args ?? {});
        send((o) => o.invoke(id, name, argsJson));
      });
    },

    listen<T>(name: string, cb: EventCallback<T>): Promise<Unlisten> {
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = cb as EventCallback<unknown>;
      set.add(entry);
      return Promise.resolve(() => {
        const current = listeners.get(name);
        if (!current) return;
        current.delete(entry);
        if (current.size === 0) listeners.delete(name);
      });
    },

    emit(name: string, payload?: unknown): void {
      const payloadJson = JSON.stringify(payload ?? null);
      send((o) => o.emitEvent(name, payloadJson));
    },

    attach(o: BridgeObject): void {
      if (object) return;
      object = o;
      o.reply.connect(onReply);
      o.event.connect(onEvent);
      const waiting = queued;
      queued = [];
      for (const fn of waiting) fn(o);
    },
  };
}

interface QtGlobals {
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: new (transport: unknown, ready: (channel: { objects: { bridge?: BridgeObject } }) => void) => unknown;
  corvuline?: Pick<Bridge, 'invoke' | 'listen' | 'emit'>;
}

const bridge = createBridge();

/** Typed by the command map: a name outside it, or arguments that do not fit, do not compile. */
export const invoke: Invoke = bridge.invoke;
export const listen = bridge.listen;
export const emit = bridge.emit;

const globals = globalThis as unknown as QtGlobals;
// The console and the end-to-end suite call commands by any name.
globals.corvuline = { invoke: bridge.invoke, listen, emit };

// Outside the shell (a plain browser, the unit tests) there is no transport: calls stay queued.
const transport = globals.qt?.webChannelTransport;
if (transport && globals.QWebChannel) {
  new globals.QWebChannel(transport, (channel) => {
    const object = channel.objects.bridge;
    if (object) bridge.attach(object);
    else console.error('web channel has no "bridge" object');
  });
}
