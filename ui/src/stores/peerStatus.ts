import { create, type StoreApi, type UseBoundStore } from 'zustand';
import { listen, type Unlisten } from '../bridge';

// One store per peer holds what the back end last said of that peer's status: the record its
// status command answers, which the back end also sends as "<peer>-status-changed" on every
// change. The page reads each once at start and follows the events from then on; the polls that
// the header and the Dashboard keep feed the same store. Screens select from it rather than ask.
// The back end sends a change before the answer of the command that made it, so once a command
// has answered, the store already holds what it changed.

export interface PeerStatusState<T> {
  status: T;
  /** The back end has told the status, by an answer or an event. */
  known: boolean;
  /** Takes a status the back end gave: an event's, a poll's, a command's answer with the same record. */
  take(status: T): void;
  /** Asks the status command once and takes its answer; a failure keeps what is known and rejects. */
  read(): Promise<T>;
  /** The status once known; before, the answer of the first read (one read for all who wait). */
  current(): Promise<T>;
  /** Follows the back end's event until the returned function is called. */
  follow(): Promise<Unlisten>;
}

export type PeerStatusStore<T> = UseBoundStore<StoreApi<PeerStatusState<T>>>;

export interface PeerStatusSpec<T> {
  /** The back end's "<peer>-status-changed" event. */
  event: string;
  /** What is shown until the back end has told. */
  initial: T;
  read(): Promise<T>;
  /** Makes a record of what the back end sent; by default the initial record with the sent members over it. */
  normalise?(raw: unknown): T;
}

/** Same JSON value: the records the back end sends are plain data. */
export function sameRecord(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every(
    (k) =>
      Object.prototype.hasOwnProperty.call(b, k) &&
      sameRecord((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]),
  );
}

function overInitial<T>(initial: T) {
  return (raw: unknown): T =>
    raw && typeof raw === 'object' && !Array.isArray(raw) ? ({ ...initial, ...(raw as Partial<T>) } as T) : initial;
}

export function definePeerStatus<T>(spec: PeerStatusSpec<T>): PeerStatusStore<T> {
  const normalise = spec.normalise ?? overInitial(spec.initial);
  return create<PeerStatusState<T>>()((set, get) => {
    // The read on its way, if any; a failed one is tried again by the next caller.
    let inFlight: Promise<T> | null = null;
    return {
      status: spec.initial,
      known: false,

      // The polls answer the same record again and again: an unchanged one keeps the stored
      // object and notifies no one, so nothing that shows it renders again.
      take: (status) => {
        const next = normalise(status);
        if (get().known && sameRecord(get().status, next)) return;
        set({ status: next, known: true });
      },

      read() {
        const reading = spec.read().then((answer) => {
          get().take(answer);
          return get().status;
        });
        inFlight = reading;
        reading
          .catch(() => {})
          .finally(() => {
            if (inFlight === reading) inFlight = null;
          });
        return reading;
      },

      // At start the header's first poll and the page's first read ask for the same statuses in
      // the same moment: one who waits for the first answer joins a read already on its way.
      current() {
        if (get().known) return Promise.resolve(get().status);
        return inFlight ?? get().read();
      },

      follow: () => listen<T>(spec.event, ({ payload }) => get().take(payload)),
    };
  });
}
