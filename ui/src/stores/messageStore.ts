import { create } from 'zustand';

// The layout's message area: what went wrong with something the streamer did, what OBS is doing
// on its own (a stream that could not start, a link being reconnected), and the outcome of an
// action the streamer is waiting to hear about (a reward created). The page never stops for a
// native dialog to say so.

export type Tone = 'error' | 'warning' | 'success';

export interface Message {
  id: number;
  text: string;
  tone: Tone;
  /** A message with a key replaces the shown one of that key, and `clear(key)` takes it away. */
  key?: string;
}

export interface ShowOptions {
  tone?: Tone;
  key?: string;
  /** Stays until it is cleared or dismissed, for a state that lasts (a reconnection). */
  sticky?: boolean;
}

export interface MessageState {
  messages: Message[];
  show(text: string, options?: ShowOptions): void;
  dismiss(id: number): void;
  clear(key: string): void;
}

/** How long a message that is not sticky stays. */
export const MESSAGE_MS = 10_000;
/** The most shown at once; a new one pushes out the oldest. */
export const MAX_MESSAGES = 4;

/** The text of a command's failure: the back end rejects with a plain string. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

export const useMessageStore = create<MessageState>()((set, get) => {
  let nextId = 1;
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  const forget = (id: number) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
  };

  return {
    messages: [],

    show(text, { tone = 'error', key, sticky = false } = {}) {
      const id = nextId++;
      set((s) => {
        const kept = s.messages.filter((m) => key === undefined || m.key !== key);
        for (const m of s.messages) if (!kept.includes(m)) forget(m.id);
        const messages = [...kept, { id, text, tone, key }];
        for (const m of messages.slice(0, -MAX_MESSAGES)) forget(m.id);
        return { messages: messages.slice(-MAX_MESSAGES) };
      });
      if (!sticky)
        timers.set(
          id,
          setTimeout(() => get().dismiss(id), MESSAGE_MS),
        );
    },

    dismiss(id) {
      forget(id);
      set((s) => ({ messages: s.messages.filter((m) => m.id !== id) }));
    },

    clear(key) {
      for (const m of get().messages) if (m.key === key) get().dismiss(m.id);
    },
  };
});

/**
 * A failed action: logged as before, with the same words, and shown in the message area. A key
 * keeps one message for a failure that repeats (a fader dragged while OBS refuses).
 */
export function reportFailure(prefix: string, err: unknown, key?: string): void {
  console.error(prefix, err);
  useMessageStore.getState().show(`${prefix} ${errorText(err)}`, { key });
}
