// Start-up work that is not needed to draw the first screen (restoring the saved connections, the
// watchdog's first calls) waits for the first frame: until then the back end and the engine's
// main thread serve the paint alone. Returns a cancel for an unmount that comes first.
export function afterFirstPaint(work: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The frame's callback runs before its paint; the task after it runs once the frame is out.
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(work, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}
