import * as twitch from '../../api/twitch';
import { defineScreenStore } from '../../stores/screenStore';
import { useTwitchStore } from '../../stores/twitchStore';

// What the Dashboard reads from Twitch while it is open: the live stream and the channel. The
// session is the Twitch store's; the Dashboard's own reads of it feed that store.

export interface Channel {
  title: string;
  gameId: string;
  gameName: string;
  tags: string[];
}

export interface ChannelEdit {
  title: string | null;
  gameId: string | null;
  tags: string[] | null;
}

export interface DashboardState {
  isLive: boolean;
  viewerCount: number;
  /** The start of the live stream; kept when a later reading has none. */
  startedAt: string | null;
  channel: Channel;
  /** Restores the saved session, then reads its status. */
  restoreSession(): Promise<void>;
  refreshStatus(): Promise<void>;
  refreshDivedeInfo(): Promise<void>;
  loadChannel(): Promise<void>;
  /** Sends the edit, then reads the channel again; rejects with the back end's error. */
  saveChannel(edit: ChannelEdit): Promise<void>;
}

export const dashboardStore = defineScreenStore<DashboardState>((set, get) => ({
  isLive: false,
  viewerCount: 0,
  startedAt: null,
  channel: { title: '', gameId: '', gameName: '', tags: [] },

  async restoreSession() {
    try {
      await twitch.restoreTwitch();
    } catch (err) {
      console.error('Failed to restore Twitch:', err);
    }
    await get().refreshStatus();
  },

  async refreshStatus() {
    try {
      await useTwitchStore.getState().read();
    } catch (err) {
      console.error('Failed to get Twitch status:', err);
    }
  },

  async refreshDivedeInfo() {
    try {
      const info = await twitch.getDivedeInfo();
      set((s) => ({
        isLive: info.is_live,
        viewerCount: info.viewer_count,
        startedAt: info.is_live && info.started_at ? info.started_at : s.startedAt,
      }));
    } catch (err) {
      console.error('Failed to get stream info:', err);
    }
  },

  async loadChannel() {
    try {
      const info = await twitch.getChannelInfo();
      set({
        channel: {
          title: info?.title ?? '',
          gameId: info?.game_id ?? '',
          gameName: info?.game_name ?? '',
          tags: Array.isArray(info?.tags) ? info.tags : [],
        },
      });
    } catch (err) {
      console.error('Failed to get channel info:', err);
    }
  },

  async saveChannel({ title, gameId, tags }) {
    await twitch.updateChannelInfo(title, gameId, tags);
    await get().loadChannel();
  },
}));
