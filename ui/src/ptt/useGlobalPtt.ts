// The application root's push-to-talk: registered while it is enabled and OBS is connected, the
// press and release handled in turn, and the extra mouse buttons kept from the web view's own
// actions (autoscroll, back, forward) so they can serve as push-to-talk buttons.
import { useEffect, useMemo } from 'react';
import * as speech from '../api/speech';
import { listen, type Unlisten } from '../bridge';
import { useOBSStore } from '../stores/obsStore';
import { useSettingsStore } from '../stores/settings';
import { audioContext, playBeep } from './beep';
import { createPttHandlers, type PttOptions } from './handlers';

export const PTT_PRESSED = 'ptt-pressed';
export const PTT_RELEASED = 'ptt-released';

/** Middle, back and forward in the browser's numbering. */
const EXTRA_BUTTONS = new Set([1, 3, 4]);
const NAVIGATING_BUTTONS = new Set([3, 4]);

function pttOptions(): PttOptions {
  const s = useSettingsStore.getState().settings;
  return {
    enabled: s.globalPttEnabled,
    duckVolume: s.globalPttDuckVolume,
    micSource: s.globalPttMicSource,
    audioSource: s.globalPttAudioSource,
    beepVolume: s.pttBeepVolume,
  };
}

/** Cancels the web view's default for the extra buttons, on the whole window; returns the undo. */
export function suppressExtraButtons(target: Window = window): () => void {
  const onButton = (e: MouseEvent) => {
    if (EXTRA_BUTTONS.has(e.button)) e.preventDefault();
  };
  const onAuxClick = (e: MouseEvent) => {
    if (NAVIGATING_BUTTONS.has(e.button)) e.preventDefault();
  };
  target.addEventListener('mousedown', onButton, true);
  target.addEventListener('mouseup', onButton, true);
  target.addEventListener('auxclick', onAuxClick, true);
  return () => {
    target.removeEventListener('mousedown', onButton, true);
    target.removeEventListener('mouseup', onButton, true);
    target.removeEventListener('auxclick', onAuxClick, true);
  };
}

export function useGlobalPtt() {
  const enabled = useSettingsStore((s) => s.settings.globalPttEnabled);
  const hotkey = useSettingsStore((s) => s.settings.globalPttHotkey);
  const connected = useOBSStore((s) => s.connected);
  // The handlers read the other settings when a press comes, so only what changes the
  // registration registers again.
  const handlers = useMemo(
    () =>
      createPttHandlers({
        options: pttOptions,
        obsConnected: () => useOBSStore.getState().connected,
        beep: playBeep,
        wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      }),
    [],
  );

  useEffect(() => suppressExtraButtons(), []);

  useEffect(() => {
    if (!enabled || !connected) {
      speech.unregisterPttShortcut().catch(() => {});
      return;
    }
    let live = true;
    const unlisteners: Unlisten[] = [];
    const keep = (u: Unlisten) => (live ? unlisteners.push(u) : u());
    try {
      audioContext();
      console.log('🔊 [Global PTT] AudioContext pre-warmed');
    } catch (err) {
      console.warn('⚠️ [Global PTT] AudioContext pre-warm failed (will retry on first press):', err);
    }
    console.log('🎤 [Global PTT] Registering shortcut:', hotkey);
    speech.registerPttShortcut(hotkey).then(
      () => console.log('✅ [Global PTT] Shortcut registered'),
      (err) => console.error('❌ [Global PTT] Failed to register shortcut:', err),
    );
    void listen(PTT_PRESSED, () => void handlers.onPressed()).then(keep);
    void listen(PTT_RELEASED, () => void handlers.onReleased()).then(keep);
    return () => {
      live = false;
      speech.unregisterPttShortcut().catch(() => {});
      for (const u of unlisteners) u();
    };
  }, [enabled, hotkey, connected, handlers]);
}
