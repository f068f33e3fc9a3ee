// For tests: the back end as a screen sees it through the bridge. Each command answers through
// the handler of its name; a name without one fails as the bridge does for an unknown command.
// Use it in a test file as
//   const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
//   vi.mock('../../bridge', () => backend.bridge);
// and call `backend.answer({...})` in beforeEach; `backend.handlers.name = ...` changes one.
import { vi } from 'vitest';

export type Handler = (args: unknown) => unknown;

type Listener = (event: { event: string; payload: unknown }) => void;

export function fakeBackend() {
  let handlers: Record<string, Handler> = {};
  const listeners = new Map<string, Set<Listener>>();
  const invoke = vi.fn(async (name: string, args?: unknown): Promise<unknown> => {
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    return handler(args);
  });
  return {
    invoke,
    /** The current handlers, to change one in the middle of a test. */
    get handlers() {
      return handlers;
    },
    bridge: {
      invoke: (name: string, args?: unknown) => invoke(name, args),
      emit: vi.fn(),
      listen: async (name: string, cb: Listener) => {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name)!.add(cb);
        return () => void listeners.get(name)?.delete(cb);
      },
    },
    /** Sends a back-end event to the page's listeners of `name`. */
    send(name: string, payload: unknown = null) {
      for (const cb of [...(listeners.get(name) ?? [])]) cb({ event: name, payload });
    },
    /** How many page listeners `name` has. */
    listening: (name: string) => listeners.get(name)?.size ?? 0,
    /** Forgets the calls so far and answers with these handlers from now on. */
    answer(next: Record<string, Handler>) {
      invoke.mockClear();
      handlers = next;
    },
    /** The arguments of every call of `name`, in order. */
    callsOf: (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a),
  };
}
