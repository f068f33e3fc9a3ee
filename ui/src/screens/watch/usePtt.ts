// The Watch Together screen's push-to-talk: while a video is meant to play, OBS is connected and the
// setting is on, the key is registered and holding it lowers the video's sound and opens the
// microphone; letting go undoes both. Presses and releases run one after another.
import { useEffect, useMemo } from 'react';
import * as obs from '../../api/obs';
import * as speech from '../../api/speech';
import type { WatchSettings } from '../../api/watch';
import { listen, type Unlisten } from '../../bridge';
import { playBeep } from '../../ptt/beep';
import { duckedVolume } from '../../ptt/handlers';
import { PTT_PRESSED, PTT_RELEASED } from '../../ptt/useGlobalPtt';

/** The beep's loudness in playBeep's percent: a gain of 0.05. */
const BEEP_VOLUME = (0.05 / 0.3) * 100;

export interface WatchPttDeps {
  settings(): WatchSettings;
  playing(): boolean;
  obsConnected(): boolean;
  beep(): void;
  onHeld(held: boolean): void;
}

const failed = (what: string) => (err: unknown) => console.error(`[WatchTogether PTT] ${what}:`, err);

export function createWatchPtt(deps: WatchPttDeps) {
  let held = false;
  // The volume the press found, which only its release puts back: a press whose query failed
  // leaves the sound as it was, and so does its release.
  let remembered: number | null = null;
  let chain: Promise<void> = Promise.resolve();
  const inTurn = (step: () => Promise<void>) => (chain = chain.then(step, step));

  async function press() {
    const s = deps.settings();
    if (!s.ptt_enabled || !deps.playing() || !deps.obsConnected() || held) return;
    held = true;
    deps.onHeld(true);
    try {
      deps.beep();
    } catch (err) {
      failed('Beep failed')(err);
    }
    try {
      const { volume } = await obs.getInputVolume(s.audio_source_name);
      remembered = volume;
      await obs.setInputVolume(s.audio_source_name, duckedVolume(volume, s.ptt_duck_volume));
      await obs.setInputMute(s.mic_source_name, false);
    } catch (err) {
      failed('Press failed')(err);
    }
  }

  async function release() {
    if (!held) return;
    held = false;
    deps.onHeld(false);
    const s = deps.settings();
    try {
      if (remembered !== null) {
        const volume = remembered;
        remembered = null;
        await obs.setInputVolume(s.audio_source_name, volume);
      }
      await obs.setInputMute(s.mic_source_name, true);
    } catch (err) {
      failed('Release failed')(err);
    }
  }

  return { onPressed: () => inTurn(press), onReleased: () => inTurn(release) };
}

export interface PttInputs {
  settings: WatchSettings;
  playing: boolean;
  obsConnected: boolean;
  /** The latest values, read when a key event comes. */
  read(): { settings: WatchSettings; playing: boolean; obsConnected: boolean };
  onHeld(held: boolean): void;
}

export function useWatchPtt({ settings, playing, obsConnected, read, onHeld }: PttInputs) {
  const handlers = useMemo(
    () =>
      createWatchPtt({
        settings: () => read().settings,
        playing: () => read().playing,
        obsConnected: () => read().obsConnected,
        beep: () => playBeep(BEEP_VOLUME),
        onHeld,
      }),
    // Made once: the readers look at the newest state themselves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );
  const { ptt_enabled, ptt_hotkey, mic_source_name, audio_source_name, ptt_duck_volume } = settings;

  useEffect(() => {
    if (!ptt_enabled || !playing || !obsConnected) {
      speech.unregisterPttShortcut().catch(failed('Unregister failed'));
      return;
    }
    let live = true;
    const unlisteners: Unlisten[] = [];
    const keep = (u: Unlisten) => (live ? unlisteners.push(u) : u());
    // After the effects of the layout around the screen, whose own push-to-talk may unregister the
    // key in the same turn.
    const timer = setTimeout(() => {
      speech.registerPttShortcut(ptt_hotkey).catch(failed('Register failed'));
      void listen(PTT_PRESSED, () => void handlers.onPressed()).then(keep);
      void listen(PTT_RELEASED, () => void handlers.onReleased()).then(keep);
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
      for (const u of unlisteners) u();
      speech.unregisterPttShortcut().catch(failed('Unregister failed'));
    };
  }, [ptt_enabled, playing, obsConnected, ptt_hotkey, mic_source_name, audio_source_name, ptt_duck_volume, handlers]);
}
