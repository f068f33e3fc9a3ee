import { createContext, useContext, useState } from 'react';
import { createStore, useStore, type StateCreator, type StoreApi } from 'zustand';

/**
 * A store that lives as long as one opening of its screen: the screen makes it when it mounts and
 * hands it to its cards, so each opening reads afresh, and a call that ends after the screen has
 * gone lands in a store that nothing shows.
 */
export function defineScreenStore<S>(init: StateCreator<S>) {
  const Context = createContext<StoreApi<S> | null>(null);

  function useApi(): StoreApi<S> {
    const store = useContext(Context);
    if (!store) throw new Error('a screen store used outside its screen');
    return store;
  }

  return {
    Provider: Context.Provider,
    /** The screen's own store, made once per mount. */
    useNew: (): StoreApi<S> => useState(() => createStore<S>()(init))[0],
    useApi,
    use: <T>(selector: (state: S) => T): T => useStore(useApi(), selector),
  };
}
