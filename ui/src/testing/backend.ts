// For tests: the back end as a screen sees it through the bridge. Each command answers through
// the handler of its name; a name without one fails as the bridge does for an unknown command.
// Use it in a test file as
//   const backend = await vi.hoisted(async () => (await import('../../testing/backend')).fakeBackend());
//   vi.mock('../../bridge', () => backend.bridge);
// and call `backend.answer({...})` in beforeEach; `backend.handlers.name = ...` changes one.
import { vi } from 'vitest';

export type Handler = (args: unknown) => unknown;

export function fakeBackend() {
  let handlers: Record<string, Handler> = {};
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
      listen: async () => () => {},
    },
    /** Forgets the calls so far and answers with these handlers from now on. */
    answer(next: Record<string, Handler>) {
      invoke.mockClear();
      handlers = next;
    },
    /** The arguments of every call of `name`, in order. */
    callsOf: (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a),
  };
}
