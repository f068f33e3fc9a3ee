import * as app from '../../api/app';
import * as chat from '../../api/chat';
import * as hueApi from '../../api/hue';
import * as spotifyApi from '../../api/spotify';
import * as twitch from '../../api/twitch';
import { invoke } from '../../bridge';
import { errorText, reportFailure } from '../../stores/messageStore';
import { useYouTubeChatStore } from '../../stores/chatStores';
import { useOBSStore } from '../../stores/obsStore';
import { defineScreenStore } from '../../stores/screenStore';
import { useSettingsStore } from '../../stores/settings';
import { restoreSettingsScreen } from './restore';
import { callbackParams, SPOTIFY_PANEL, type SpotifyPanel, type SpotifyStep } from './spotify';
import { YOUTUBE_PANEL, type YouTubePanel } from './youtube';

// What the Settings screen keeps while it is open: the sign-ins under way and their errors, the
// delay, the OBS connection dialog, the YouTube Live panel and the Spotify panel. Whether each
// service is connected is its peer store's, which the back end's events keep.

export interface ObsForm {
  host: string;
  port: string;
  password: string;
}

export interface SettingsScreenState {
  /** The connections are being read. */
  loading: boolean;
  version: string;
  twitch: { connecting: boolean; error: string };
  bot: { connecting: boolean };
  /** The broadcast delay in seconds, for partners. */
  delay: number;
  /** The delay as last read or saved: what a refused save goes back to. */
  savedDelay: number;
  savingDelay: boolean;
  focusHotkey: string;
  youtube: YouTubePanel;
  spotify: SpotifyPanel;
  obsDialog: boolean;
  obsForm: ObsForm;
  obsBusy: boolean;
  obsError: string;

  /** The settings, the version, then the connections in turn. */
  open(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  botSignIn(): Promise<void>;
  botSignOut(): Promise<void>;
  /** Reads the partner's delay, when its card appears. */
  loadDelay(): Promise<void>;
  setDelay(seconds: number): void;
  saveDelay(): Promise<void>;
  setFocusHotkey(text: string): void;
  setObsDialog(open: boolean): void;
  setObsForm(change: Partial<ObsForm>): void;
  connectObs(): Promise<void>;
  disconnectHue(): Promise<void>;
  setYouTubeDialog(open: boolean): void;
  setYouTubeForm(change: Partial<YouTubePanel['form']>): void;
  disconnectYouTube(): Promise<void>;
  detectYouTube(): Promise<void>;
  saveYouTube(): Promise<void>;
  saveAndConnectYouTube(): Promise<void>;
  /** "Connect" or "Reconnect": the one-step sign-in where it is built in, else the setup dialog. */
  connectSpotify(): Promise<void>;
  disconnectSpotify(): Promise<void>;
  /** Closes the dialog, back at its first step, without the error. */
  closeSpotifyDialog(): void;
  setSpotifyStep(step: SpotifyStep): void;
  setSpotifyForm(change: Partial<Pick<SpotifyPanel, 'clientId' | 'callbackUrl'>>): void;
  /** Opens the authorize page in the browser and goes on to the pasting step. */
  openSpotifyAuthorization(): Promise<void>;
  /** Trades the pasted address's code for the tokens. */
  completeSpotifyConnection(): Promise<void>;
}

export const settingsScreenStore = defineScreenStore<SettingsScreenState>((set, get) => {
  const patchTwitch = (change: Partial<SettingsScreenState['twitch']>) => set((s) => ({ twitch: { ...s.twitch, ...change } }));
  const patchBot = (change: Partial<SettingsScreenState['bot']>) => set((s) => ({ bot: { ...s.bot, ...change } }));
  const patchYouTube = (change: Partial<YouTubePanel>) => set((s) => ({ youtube: { ...s.youtube, ...change } }));
  const patchSpotify = (change: Partial<SpotifyPanel>) => set((s) => ({ spotify: { ...s.spotify, ...change } }));
  const spotifyFailed = (err: unknown) => patchSpotify({ error: errorText(err) });

  return {
    loading: true,
    version: '1.0.0',
    twitch: { connecting: false, error: '' },
    bot: { connecting: false },
    delay: 0,
    savedDelay: 0,
    savingDelay: false,
    focusHotkey: '',
    youtube: YOUTUBE_PANEL,
    spotify: SPOTIFY_PANEL,
    obsDialog: false,
    obsForm: { host: 'localhost', port: '4455', password: '' },
    obsBusy: false,
    obsError: '',

    async open() {
      void useSettingsStore.getState().loadSettings();
      app.getAppVersion().then(
        (version) => set({ version }),
        () => {},
      );
      await restoreSettingsScreen(invoke, {
        obsForm: (c) => {
          set({ obsForm: { host: c.host, port: String(c.port), password: c.password ?? '' } });
          // The saved settings are what the start-up restore connected with.
          useOBSStore.getState().setAddress(c.host, c.port);
        },
        youtube: (form) => patchYouTube({ form }),
        hotkey: (focusHotkey) => set({ focusHotkey }),
        spotifyClientId: (clientId) => patchSpotify({ clientId }),
        done: () => set({ loading: false }),
      });
    },

    async signIn() {
      patchTwitch({ connecting: true, error: '' });
      try {
        await twitch.connectTwitch();
        try {
          await chat.connectTwitchChat();
          console.log('✅ Twitch chat connected after auth');
        } catch (err) {
          console.warn('⚠️ Twitch auth succeeded but chat connection failed:', err);
        }
      } catch (err) {
        console.error('Twitch connect error:', err);
        patchTwitch({ error: String(err) });
      } finally {
        patchTwitch({ connecting: false });
      }
    },

    async disconnectHue() {
      try {
        await hueApi.disconnectHue();
      } catch (err) {
        console.error('Failed to disconnect Hue:', err);
      }
    },

    setYouTubeDialog: (dialog) => patchYouTube({ dialog }),
    setYouTubeForm: (change) => set((s) => ({ youtube: { ...s.youtube, form: { ...s.youtube.form, ...change } } })),

    async disconnectYouTube() {
      try {
        await chat.disconnectYouTubeChat();
      } catch (err) {
        console.error('Failed to disconnect YouTube:', err);
      }
    },

    async detectYouTube() {
      const form = get().youtube.form;
      patchYouTube({ detecting: true, error: '' });
      try {
        const video_id = await chat.detectYouTubeLiveDivede(form.api_key, form.channel_id);
        // Edits made while the search ran give way to the form as it was when it started.
        patchYouTube({ form: { ...form, video_id } });
      } catch (err) {
        patchYouTube({ error: errorText(err) });
      } finally {
        patchYouTube({ detecting: false });
      }
    },

    async saveYouTube() {
      try {
        await chat.saveYouTubeSettings(get().youtube.form);
        patchYouTube({ dialog: false });
      } catch (err) {
        // The dialog stays open with the edits; the streamer can try again.
        reportFailure('Failed to save YouTube settings:', err, 'youtube-settings');
      }
    },

    async saveAndConnectYouTube() {
      patchYouTube({ connecting: true, error: '' });
      try {
        if (useYouTubeChatStore.getState().status.connected) await chat.disconnectYouTubeChat();
        await chat.saveYouTubeSettings(get().youtube.form);
        await chat.connectYouTubeChat();
        patchYouTube({ dialog: false });
      } catch (err) {
        console.error('YouTube connect error:', err);
        patchYouTube({ error: errorText(err) });
      } finally {
        patchYouTube({ connecting: false });
      }
    },

    async connectSpotify() {
      patchSpotify({ busy: true, error: '' });
      try {
        if (await spotifyApi.isSpotifyConfigured()) {
          await spotifyApi.spotifyConnect();
        } else {
          patchSpotify({ dialog: true, step: 'client_id' });
        }
      } catch (err) {
        spotifyFailed(err);
      } finally {
        patchSpotify({ busy: false });
      }
    },

    async disconnectSpotify() {
      try {
        await spotifyApi.disconnectSpotify();
      } catch (err) {
        console.error('Failed to disconnect Spotify:', err);
      }
    },

    closeSpotifyDialog: () => patchSpotify({ dialog: false, step: 'client_id', error: '' }),
    setSpotifyStep: (step) => patchSpotify({ step }),
    setSpotifyForm: (change) => patchSpotify(change),

    async openSpotifyAuthorization() {
      const clientId = get().spotify.clientId.trim();
      if (!clientId) return patchSpotify({ error: 'Please enter your Spotify Client ID' });
      patchSpotify({ error: '' });
      try {
        const url = await spotifyApi.getSpotifyAuthUrl(clientId);
        // The shell hands a window opened off the app's own origin to the default browser.
        window.open(url, '_blank');
        patchSpotify({ step: 'callback' });
      } catch (err) {
        spotifyFailed(err);
      }
    },

    async completeSpotifyConnection() {
      const pasted = get().spotify.callbackUrl.trim();
      if (!pasted) return patchSpotify({ error: 'Please paste the callback URL' });
      patchSpotify({ busy: true, error: '' });
      try {
        const { code, state } = callbackParams(pasted);
        await spotifyApi.spotifyExchangeCode(code, state);
        patchSpotify({ dialog: false, step: 'client_id', callbackUrl: '' });
      } catch (err) {
        spotifyFailed(err);
      } finally {
        patchSpotify({ busy: false });
      }
    },

    async signOut() {
      try {
        await twitch.disconnectTwitch();
      } catch (err) {
        reportFailure('Failed to disconnect Twitch:', err);
      }
    },

    async botSignIn() {
      patchBot({ connecting: true });
      try {
        const auth = await twitch.connectTwitchBot();
        if (auth?.connected) {
          await chat.reconnectChatSenderWithBot();
          console.log('✅ Bot account connected, chat sender updated');
        }
      } catch (err) {
        reportFailure('Bot connect error:', err);
      } finally {
        patchBot({ connecting: false });
      }
    },

    async botSignOut() {
      try {
        await twitch.disconnectTwitchBot();
        await chat.reconnectChatSenderWithBot();
        console.log('✅ Bot account disconnected, chat sender reverted to main account');
      } catch (err) {
        reportFailure('Failed to disconnect bot:', err);
      }
    },

    async loadDelay() {
      try {
        const delay = await twitch.getDivedeDelay();
        set({ delay, savedDelay: delay });
      } catch (err) {
        console.warn('Could not fetch stream delay:', err);
      }
    },

    setDelay: (delay) => set({ delay }),

    async saveDelay() {
      const { delay, savedDelay } = get();
      set({ savingDelay: true });
      try {
        await twitch.setDivedeDelay(delay);
        set({ savedDelay: delay });
      } catch (err) {
        reportFailure('Failed to set stream delay:', err);
        set({ delay: savedDelay });
      } finally {
        set({ savingDelay: false });
      }
    },

    setFocusHotkey: (focusHotkey) => set({ focusHotkey }),
    setObsDialog: (obsDialog) => set({ obsDialog }),
    setObsForm: (change) => set((s) => ({ obsForm: { ...s.obsForm, ...change } })),

    async connectObs() {
      set({ obsBusy: true, obsError: '' });
      const { host, port, password } = get().obsForm;
      try {
        await useOBSStore.getState().connect({ host, port: parseInt(port, 10), password: password || null });
        set({ obsDialog: false });
      } catch (err) {
        set({ obsError: `Connection failed: ${String(err)}` });
      } finally {
        set({ obsBusy: false });
      }
    },
  };
});
