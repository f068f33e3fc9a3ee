import { useCallback, useEffect, useRef, useState } from 'react';
import * as tools from '../api/tools';
import { listen } from '../bridge';
import { reportFailure } from '../stores/messageStore';

export const FOCUS_MODE_TOGGLE = 'focus-mode-toggle';

// The root's focus-mode flag. Opening hides the other applications; closing tells the back end
// the overlay is gone and shows them again. Toggles are handled one after another, so two events
// in a row always hide first and then restore.
export function useFocusMode(): { open: boolean; close(): void } {
  const [open, setOpen] = useState(false);
  const openRef = useRef(false);
  const chain = useRef<Promise<void>>(Promise.resolve());

  const doOpen = useCallback(async () => {
    try {
      await tools.hideOtherApps();
      console.log('🎯 Focus Mode: Other apps hidden');
    } catch (err) {
      reportFailure('Failed to hide other apps:', err);
    }
    openRef.current = true;
    setOpen(true);
  }, []);

  const doClose = useCallback(async () => {
    try {
      await tools.notifyFocusModeClosed();
      await tools.restoreAllApps();
      console.log('🎯 Focus Mode: Closed via UI, apps restored');
    } catch (err) {
      reportFailure('Failed to close focus mode:', err);
    }
    openRef.current = false;
    setOpen(false);
  }, []);

  const enqueue = useCallback((step: () => Promise<void>) => {
    chain.current = chain.current.then(step, step);
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let mounted = true;
    void listen(FOCUS_MODE_TOGGLE, () => {
      console.log('🎯 Focus Mode toggle received');
      enqueue(() => (openRef.current ? doClose() : doOpen()));
    }).then((u) => (mounted ? (unlisten = u) : u()));
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, [enqueue, doOpen, doClose]);

  const close = useCallback(() => enqueue(() => (openRef.current ? doClose() : Promise.resolve())), [enqueue, doClose]);

  return { open, close };
}
