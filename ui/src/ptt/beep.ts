// The push-to-talk beep: one short sine tone through the Web Audio API, on one audio context
// kept for the page's life (made on first use, made anew once closed, resumed when suspended).

let context: AudioContext | null = null;

export const BEEP_HZ = 800;
export const BEEP_SECONDS = 0.1;

/**
 * The audio context. A suspended one is asked to resume but not waited for: a context without an
 * output device may never answer, and the press must not wait on it.
 */
export function audioContext(): AudioContext {
  if (!context || context.state === 'closed') context = new AudioContext();
  if (context.state === 'suspended') context.resume().catch(() => {});
  return context;
}

/** Plays the beep at `volume` percent (0 to 100); a failure is only logged. */
export function playBeep(volume: number): void {
  try {
    const ctx = audioContext();
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.value = BEEP_HZ;
    gain.gain.value = (volume / 100) * 0.3;
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    oscillator.start(ctx.currentTime);
    oscillator.stop(ctx.currentTime + BEEP_SECONDS);
  } catch (err) {
    console.error('❌ Could not play beep:', err);
  }
}
