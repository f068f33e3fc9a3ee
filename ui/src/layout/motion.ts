import { useEffect, type RefObject } from 'react';

// The page's lasting animations (the LIVE badge's pulse, the logo border's turn, the OBS screen's
// live dot) step together on one clock, a few times a second, rather than running as CSS
// animations. A running CSS animation keeps the compositor making frames at the display's rate
// whatever it changes, and with software drawing each frame costs the whole window: the page
// idled at more than a core for one pulsing badge. A step here writes only an opacity or a
// rotation of an element that sits on its own layer (`will-change` in the stylesheet), which the
// compositor applies without repainting; between steps nothing runs. The clock stops while the
// page is hidden (a minimised or hidden window).

export const MOTION_STEPS_PER_SECOND = 4;
export const MOTION_STEP_MS = 1000 / MOTION_STEPS_PER_SECOND;

/** The pulse: from full opacity down to PULSE_LOW and back, easing in and out. */
export const PULSE_PERIOD_MS = 2000;
export const PULSE_LOW = 0.55;
/** The border: one turn. */
export const TURN_PERIOD_MS = 4000;

const PULSE_STEPS = PULSE_PERIOD_MS / MOTION_STEP_MS;
const TURN_STEPS = TURN_PERIOD_MS / MOTION_STEP_MS;

export function pulseOpacity(step: number): number {
  const phase = (step % PULSE_STEPS) / PULSE_STEPS;
  const depth = (1 - Math.cos(2 * Math.PI * phase)) / 2;
  return Number((1 - (1 - PULSE_LOW) * depth).toFixed(3));
}

export function turnDegrees(step: number): number {
  return (step % TURN_STEPS) * (360 / TURN_STEPS);
}

/** What one kind of motion writes into an element at a step, and how it takes it back. */
export interface Motion {
  apply(el: HTMLElement, step: number): void;
  reset(el: HTMLElement): void;
}

export const PULSE: Motion = {
  apply: (el, step) => {
    el.style.opacity = String(pulseOpacity(step));
  },
  reset: (el) => {
    el.style.opacity = '';
  },
};

export const TURN: Motion = {
  apply: (el, step) => {
    el.style.transform = `rotate(${turnDegrees(step)}deg)`;
  },
  reset: (el) => {
    el.style.transform = '';
  },
};

type Writer = (step: number) => void;
const writers = new Set<Writer>();
let timer: ReturnType<typeof setInterval> | undefined;

// The step comes from the clock, not from a count of ticks, so every element shows the same phase
// and a page shown again goes on where the time is.
const currentStep = () => Math.floor(Date.now() / MOTION_STEP_MS);
const tick = () => {
  const step = currentStep();
  for (const write of writers) write(step);
};

function run() {
  if (timer !== undefined || writers.size === 0 || document.visibilityState === 'hidden') return;
  tick();
  timer = setInterval(tick, MOTION_STEP_MS);
}

function stop() {
  clearInterval(timer);
  timer = undefined;
}

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => (document.visibilityState === 'hidden' ? stop() : run()));
}

/** Moves the element of `ref` with `motion` while `active`; the element is left still otherwise. */
export function useMotion(ref: RefObject<HTMLElement>, motion: Motion, active = true): void {
  useEffect(() => {
    const el = ref.current;
    if (!active || !el) return;
    const write: Writer = (step) => motion.apply(el, step);
    writers.add(write);
    // In phase from the start, whatever moves already.
    if (timer !== undefined) write(currentStep());
    run();
    return () => {
      writers.delete(write);
      if (writers.size === 0) stop();
      motion.reset(el);
    };
  }, [ref, motion, active]);
}
