import * as hue from '../../api/hue';
import type { HueBridge, HueLight, HueRoom, HueScene } from '../../api/hue';
import { errorText } from '../../stores/messageStore';
import { useHueStore } from '../../stores/hueStore';
import { defineScreenStore } from '../../stores/screenStore';
import { BRIGHTNESS_DEBOUNCE_MS, NO_BRIDGES_FOUND, bridgeErrorText, keyedDebounce, sceneGroup } from './rules';

// What the Smart Lights screen holds while it is shown: the pairing flow until a bridge answers,
// then the bridge's lights, rooms and scenes. Read afresh at each visit; nothing refreshes by itself.

export type PairingStep = 'discover' | 'link' | 'connected';

export interface LightsScreenState {
  loading: boolean;
  connected: boolean;
  step: PairingStep;
  bridges: HueBridge[];
  selected: HueBridge | null;
  discovering: boolean;
  linking: boolean;
  /** The pairing card's error; empty for none. */
  error: string;
  /** The address of the bridge the controls act on, once connected. */
  bridgeIp: string | null;
  /** The last failed command of the connected layout, naming the bridge; empty for none. */
  commandError: string;
  lights: HueLight[];
  rooms: HueRoom[];
  scenes: HueScene[];
  chaos: boolean;

  /** The chaos flag and the connection check, side by side. */
  open(): Promise<void>;
  /** The three lists, replaced together only when all three arrived. */
  load(): Promise<void>;
  discover(): Promise<void>;
  choose(bridge: HueBridge): void;
  back(): void;
  link(): Promise<void>;
  disconnect(): Promise<void>;
  toggleLight(light: HueLight): Promise<void>;
  moveLight(lightId: string, brightness: number): void;
  toggleRoom(roomId: string, on: boolean): Promise<void>;
  moveRoom(roomId: string, brightness: number): void;
  activate(scene: HueScene): Promise<void>;
  setChaos(enabled: boolean): Promise<void>;
}

export const lightsScreenStore = defineScreenStore<LightsScreenState>((set, get) => {
  const markConnected = async (bridgeIp: string | null) => {
    set({ connected: true, step: 'connected', bridgeIp, commandError: '' });
    await get().load();
  };
  // Logged as before, and shown: a bridge that does not answer is otherwise invisible.
  const failed = (what: string, e: unknown) => {
    console.error(what, e);
    set({ commandError: bridgeErrorText(get().bridgeIp, errorText(e)) });
  };
  const lightSends = keyedDebounce<number>(BRIGHTNESS_DEBOUNCE_MS, (id, value) =>
    hue
      .setBrightness(id, value)
      .then(() => set({ commandError: '' }))
      .catch((e) => failed('Failed to set brightness:', e)),
  );
  const roomSends = keyedDebounce<number>(BRIGHTNESS_DEBOUNCE_MS, (id, value) =>
    hue
      .setRoomBrightness(id, value)
      .then(() => set({ commandError: '' }))
      .catch((e) => failed('Failed to set room brightness:', e)),
  );
  const changeLight = (id: string, change: Partial<HueLight>) =>
    set((s) => ({ lights: s.lights.map((l) => (l.id === id ? { ...l, ...change } : l)) }));
  const changeRoom = (id: string, change: Partial<HueRoom>) =>
    set((s) => ({ rooms: s.rooms.map((r) => (r.id === id ? { ...r, ...change } : r)) }));

  return {
    loading: true,
    connected: false,
    step: 'discover',
    bridges: [],
    selected: null,
    discovering: false,
    linking: false,
    error: '',
    bridgeIp: null,
    commandError: '',
    lights: [],
    rooms: [],
    scenes: [],
    chaos: false,

    async open() {
      const chaos = hue
        .getSmartHomeChaosMode()
        .then((enabled) => set({ chaos: enabled }))
        .catch((e) => console.error('Failed to load chaos mode setting:', e));
      const check = (async () => {
        try {
          // A pairing made in this run whose file could not be written is known only to the status.
          const restored = await hue.restoreHue();
          const status = restored.connected ? restored : await useHueStore.getState().current();
          if (status.connected) await markConnected(status.bridge_ip);
        } catch (e) {
          console.error('Failed to restore Hue connection:', e);
        } finally {
          set({ loading: false });
        }
      })();
      await Promise.all([chaos, check]);
    },

    async load() {
      try {
        const [lights, rooms, scenes] = await Promise.all([hue.getLights(), hue.getRooms(), hue.getHueScenes()]);
        set({ lights, rooms, scenes, commandError: '' });
      } catch (e) {
        failed('Failed to load lights/rooms:', e);
      }
    },

    async discover() {
      set({ discovering: true, error: '' });
      try {
        const bridges = await hue.discoverBridges();
        set({ bridges, error: bridges.length === 0 ? NO_BRIDGES_FOUND : '' });
      } catch (e) {
        set({ error: `Failed to discover bridges: ${errorText(e)}` });
      } finally {
        set({ discovering: false });
      }
    },

    choose: (bridge) => set({ selected: bridge, step: 'link' }),
    back: () => set({ step: 'discover' }),

    async link() {
      const bridge = get().selected;
      if (!bridge) return;
      set({ linking: true, error: '' });
      try {
        await hue.linkBridge(bridge.ip);
        set({ linking: false });
        await markConnected(bridge.ip);
      } catch (e) {
        // The bridge's own words tell the streamer to press its button and try again.
        set({ linking: false, error: errorText(e) });
      }
    },

    async disconnect() {
      try {
        await hue.disconnectHue();
      } catch (e) {
        console.error('Failed to disconnect:', e);
      }
      set({
        connected: false,
        selected: null,
        bridges: [],
        lights: [],
        rooms: [],
        step: 'discover',
        bridgeIp: null,
        commandError: '',
      });
    },

    async toggleLight(light) {
      try {
        await hue.toggleLight(light.id, !light.on);
        changeLight(light.id, { on: !light.on });
        set({ commandError: '' });
      } catch (e) {
        failed('Failed to toggle light:', e);
      }
    },

    moveLight(lightId, brightness) {
      changeLight(lightId, { brightness });
      lightSends.push(lightId, brightness);
    },

    async toggleRoom(roomId, on) {
      try {
        await hue.toggleRoom(roomId, on);
        changeRoom(roomId, { on });
        set({ commandError: '' });
      } catch (e) {
        failed('Failed to toggle room:', e);
      }
    },

    moveRoom(roomId, brightness) {
      changeRoom(roomId, { brightness });
      roomSends.push(roomId, brightness);
    },

    async activate(scene) {
      const group = sceneGroup(scene);
      if (group === null) return;
      try {
        await hue.activateScene(scene.id, group);
      } catch (e) {
        failed('Failed to activate scene:', e);
        return;
      }
      await get().load();
    },

    async setChaos(enabled) {
      try {
        await hue.setSmartHomeChaosMode(enabled);
        set({ chaos: enabled });
      } catch (e) {
        console.error('Failed to set chaos mode:', e);
      }
    },
  };
});
