// The Timers screen's list: loaded once when the screen opens, advanced every tick, and stored
// after every change of it, but never before the load has landed.
import { useCallback, useEffect, useState } from 'react';
import type { Timer } from '../../api/timers';
import { loadList, storeList, tick, TICK_MS } from './engine';

export function useTimerList() {
  const [timers, setTimers] = useState<Timer[]>([]);
  const [loaded, setLoaded] = useState(false);

  useEffect(() => {
    let gone = false;
    void loadList().then((list) => {
      if (gone) return;
      setTimers(list);
      setLoaded(true);
    });
    return () => {
      gone = true;
    };
  }, []);

  useEffect(() => {
    const id = setInterval(() => setTimers((list) => tick(list, Date.now())), TICK_MS);
    return () => clearInterval(id);
  }, []);

  useEffect(() => {
    if (loaded) storeList(timers);
  }, [timers, loaded]);

  /** Replaces the timer of that id with what `change` makes of it. */
  const update = useCallback(
    (id: string, change: (t: Timer, now: number) => Timer) =>
      setTimers((list) => list.map((t) => (t.id === id ? change(t, Date.now()) : t))),
    [],
  );
  const remove = useCallback((id: string) => setTimers((list) => list.filter((t) => t.id !== id)), []);
  const add = useCallback((make: (before: number, now: number) => Timer) => {
    setTimers((list) => [...list, make(list.length, Date.now())]);
  }, []);

  return { timers, update, remove, add };
}
