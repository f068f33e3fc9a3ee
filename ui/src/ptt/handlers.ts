// What holding the push-to-talk key does: duck the chosen OBS audio source, beep, then open the
// microphone; on release restore the source and mute the microphone again. Presses and releases
// run one after another, so a release that comes during the press's wait runs after it and never
// leaves the microphone open or the source lowered.
import * as obs from '../api/obs';

export interface PttOptions {
  enabled: boolean;
  /** Percent by which the audio source is lowered while held. */
  duckVolume: number;
  /** The OBS input to unmute while held; empty for none. */
  micSource: string;
  /** The OBS input to lower while held; empty for none. */
  audioSource: string;
  beepVolume: number;
}

export interface PttDeps {
  options(): PttOptions;
  obsConnected(): boolean;
  beep(volume: number): void;
  wait(ms: number): Promise<void>;
}

/** The beep's 100 ms and 70 ms more before the microphone opens. */
export const UNMUTE_DELAY_MS = 170;

/** The source's volume while ducked: lowered by `duck` percent, to a whole percent. */
export function duckedVolume(volume: number, duck: number): number {
  return Math.round(volume * (1 - duck / 100));
}

export function createPttHandlers(deps: PttDeps) {
  let held = false;
  // The sources as they were at the press: the release undoes what the press did.
  let pressedWith: PttOptions | null = null;
  let remembered: number | null = null;
  let chain: Promise<void> = Promise.resolve();
  const inTurn = (step: () => Promise<void>) => (chain = chain.then(step, step));

  async function press() {
    const o = deps.options();
    if (!o.enabled || !deps.obsConnected() || held) return;
    held = true;
    pressedWith = o;
    console.log('🎤 [Global PTT] Pressed - ducking audio, unmuting mic');
    if (o.audioSource) {
      try {
        const { volume } = await obs.getInputVolume(o.audioSource);
        remembered = volume;
        await obs.setInputVolume(o.audioSource, duckedVolume(volume, o.duckVolume));
      } catch (err) {
        console.error('❌ [Global PTT] Duck error:', err);
      }
    }
    deps.beep(o.beepVolume);
    await deps.wait(UNMUTE_DELAY_MS);
    if (o.micSource) {
      try {
        await obs.setInputMute(o.micSource, false);
      } catch (err) {
        console.error('❌ [Global PTT] Unmute error:', err);
      }
    }
  }

  async function release() {
    if (!held) return;
    held = false;
    console.log('🎤 [Global PTT] Released - restoring audio, muting mic');
    const o = pressedWith ?? deps.options();
    pressedWith = null;
    try {
      if (o.audioSource) {
        const volume = remembered ?? 100;
        remembered = null;
        await obs.setInputVolume(o.audioSource, volume);
      }
      if (o.micSource) await obs.setInputMute(o.micSource, true);
    } catch (err) {
      console.error('❌ [Global PTT] Release error:', err);
    }
  }

  return {
    onPressed: () => inTurn(press),
    onReleased: () => inTurn(release),
  };
}
