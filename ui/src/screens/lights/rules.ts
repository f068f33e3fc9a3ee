// Pure rules of the Smart Lights screen: the quick scene buttons, the room counts, the pairing
// texts, and the per-light debounce of the brightness sliders.
import { Moon, Palette, Sun, Zap, type LucideIcon } from 'lucide-react';
import type { HueLight, HueRoom, HueScene } from '../../api/hue';

/** How long a slider must rest before its value is sent. */
export const BRIGHTNESS_DEBOUNCE_MS = 200;
/** Quick scene buttons shown; the card's title counts them all. */
export const QUICK_SCENES_SHOWN = 8;

export const NO_BRIDGES_FOUND = 'No Hue bridges found. Make sure your bridge is on and connected to the network.';

export interface SceneLook {
  icon: LucideIcon;
  color: string;
}

const SCENE_LOOKS: readonly SceneLook[] = [
  { icon: Zap, color: '#8b5cf6' },
  { icon: Moon, color: '#06b6d4' },
  { icon: Sun, color: '#fbbf24' },
  { icon: Palette, color: '#ef4444' },
];

/** The look of the quick scene button at `index`, in turn from the four. */
export const sceneLook = (index: number): SceneLook => SCENE_LOOKS[index % SCENE_LOOKS.length];

export const quickScenes = (scenes: readonly HueScene[]) => scenes.slice(0, QUICK_SCENES_SHOWN);

/** Only a scene of a room can be recalled: the bridge recalls a scene on a group. */
export const sceneGroup = (scene: HueScene): string | null => (scene.group ? scene.group : null);

/** The room's lights that the light list holds. */
export function roomLightCount(room: HueRoom, lights: readonly HueLight[]): number {
  const known = new Set(lights.map((l) => l.id));
  return room.light_ids.filter((id) => known.has(id)).length;
}

/**
 * A failed command's error as the screen shows it, naming the bridge by its address alone. The
 * back end's texts never quote the request URL, which carries the bridge user name; should any
 * "/api/<name>" slip into one, the name is masked here too.
 */
export function bridgeErrorText(bridgeIp: string | null, error: string): string {
  const masked = error.replace(/\/api\/[^/\s]+/g, '/api/***');
  return bridgeIp ? `Hue bridge at ${bridgeIp}: ${masked}` : masked;
}

export const lightCountText = (n: number) => `${n} ${n === 1 ? 'light' : 'lights'}`;
export const bridgesFoundText = (n: number) => `Found ${n} ${n === 1 ? 'bridge' : 'bridges'}:`;

/**
 * Sends only the last value of a burst per key: each call cancels the key's pending send and
 * starts a new wait. Keys are independent. A send still pending when the screen is left goes
 * out: it is the streamer's last move.
 */
export function keyedDebounce<V>(ms: number, send: (key: string, value: V) => void) {
  const pending = new Map<string, ReturnType<typeof setTimeout>>();
  return {
    push(key: string, value: V) {
      clearTimeout(pending.get(key));
      pending.set(
        key,
        setTimeout(() => {
          pending.delete(key);
          send(key, value);
        }, ms),
      );
    },
  };
}
