// Chat lines come as one event each, up to hundreds a second in a raid. Drawing the list once per
// event would lay it out several times a frame; the lines of one frame go to the list together.

export interface LineBatch<T> {
  push(line: T): void;
  /** Hands over what is waiting now, if anything. */
  flush(): void;
}

// A hidden window draws no frames; its lines still go in, at the pace of this timer.
const HIDDEN_FLUSH_MS = 250;

/**
 * Gathers lines until the next animation frame and gives them to `apply` in one call. Only the
 * newest `keep` can stay in the list, so no more than those wait.
 */
export function lineBatch<T>(apply: (lines: T[]) => void, keep: number): LineBatch<T> {
  const limit = Math.max(1, keep);
  let waiting: T[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const flush = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    if (waiting.length === 0) return;
    const lines = waiting;
    waiting = [];
    apply(lines);
  };

  return {
    push(line) {
      waiting.push(line);
      if (waiting.length > 2 * limit) waiting = waiting.slice(-limit);
      if (frame === null) frame = requestAnimationFrame(flush);
      if (timer === null) timer = setTimeout(flush, HIDDEN_FLUSH_MS);
    },
    flush,
  };
}
