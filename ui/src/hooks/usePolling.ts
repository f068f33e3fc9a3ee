import { useEffect, useRef } from 'react';

export interface PollingOptions {
  /** Nothing runs while false. */
  active?: boolean;
  /** Run once as soon as polling starts (the default), or only after the first period. */
  immediate?: boolean;
}

/**
 * Runs `fn` every `ms` milliseconds while the component is mounted and the page is shown. A hidden
 * page (a minimised window, another desktop) polls nothing; when it is shown again `fn` runs at
 * once and the period starts over. The latest `fn` is the one called, so callers need not keep it
 * stable.
 */
export function usePolling(fn: () => unknown, ms: number, { active = true, immediate = true }: PollingOptions = {}): void {
  const latest = useRef(fn);
  useEffect(() => {
    latest.current = fn;
  });

  useEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const run = () => void latest.current();
    const start = (runNow: boolean) => {
      if (runNow) run();
      timer = setInterval(run, ms);
    };
    const stop = () => {
      clearInterval(timer);
      timer = undefined;
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') stop();
      else if (timer === undefined) start(true);
    };
    if (document.visibilityState !== 'hidden') start(immediate);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [ms, active, immediate]);
}
