import * as automations from '../../api/automations';
import type { Automation } from '../../api/automations';
import * as games from '../../api/games';
import * as hue from '../../api/hue';
import type { HueScene } from '../../api/hue';
import * as obs from '../../api/obs';
import type { Scene, SourceFilter } from '../../api/obs';
import * as points from '../../api/redemptions';
import type {
  Redemption,
  RedemptionStatus,
  SceneSwitchConfig,
  SceneSwitchQueueStatus,
  SmartHomeQueueStatus,
} from '../../api/redemptions';
import * as twitch from '../../api/twitch';
import { errorText, useMessageStore } from '../../stores/messageStore';
import { defineScreenStore } from '../../stores/screenStore';
import { useHueStore } from '../../stores/hueStore';
import { useTwitchStore } from '../../stores/twitchStore';
import { ttsSlice, type TtsState } from './tts';
import { automationRewardText, divedeControlAutomation, divedeControlRewardText } from './automationRewards';
import {
  categoryById,
  createFailure,
  createRequest,
  createdText,
  editOf,
  newWizardForm,
  screenReward,
  smartHomeConfig,
  ttsConfig,
  updateRequest,
  withChessReward,
  withRevealReward,
  type CategoryId,
  type GameAction,
  type GameType,
  type RewardEdit,
  type ScreenReward,
  type Tab,
  type WizardForm,
} from './rules';

// What the Channel Points screen holds while it is shown: the sign-in decided once at entry, the
// channel's rewards and waiting redemptions, the queue statuses with their histories, the chaos
// switches, the Rewards tab's search and dialogs, the reward wizard, and the text-to-speech share.

export type WizardStep = 'category' | 'config';

export interface WizardState {
  open: boolean;
  step: WizardStep;
  category: CategoryId | null;
  form: WizardForm;
  creating: boolean;
  hueScenes: HueScene[];
  hueAvailable: boolean;
  obsScenes: Scene[];
  /** The scene list arrived. */
  obsAvailable: boolean;
  /** The sources of the Divede Control form's scene, and the filters of its source. */
  sceneItems: string[];
  sourceFilters: SourceFilter[];
  automations: Pick<Automation, 'id' | 'name' | 'enabled'>[];
}

export interface PointsScreenState extends TtsState {
  loading: boolean;
  tab: Tab;
  redemptions: Redemption[];
  rewards: ScreenReward[];
  sceneConfigs: SceneSwitchConfig[];
  lightStatus: SmartHomeQueueStatus | null;
  sceneStatus: SceneSwitchQueueStatus | null;
  lightsChaos: boolean;
  sceneChaos: boolean;
  search: string;
  colorFilter: string | null;
  selectedId: string | null;
  editing: ScreenReward | null;
  edit: RewardEdit | null;
  deleting: ScreenReward | null;
  wizard: WizardState;

  /** The sign-in check and the chaos flags; once signed in, the rewards, configurations and EventSub. */
  open(): Promise<void>;
  loadRedemptions(): Promise<void>;
  loadRewards(): Promise<void>;
  loadStatuses(): Promise<void>;
  startEventSub(): Promise<void>;

  switchScene(r: Redemption): Promise<void>;
  setRedemptionStatus(r: Redemption, status: RedemptionStatus): Promise<void>;
  setLightsChaos(enabled: boolean): Promise<void>;
  setSceneChaos(enabled: boolean): Promise<void>;

  setTab(tab: Tab): void;
  setSearch(text: string): void;
  setColorFilter(color: string | null): void;
  select(id: string): void;
  openEdit(r: ScreenReward): void;
  changeEdit(change: Partial<RewardEdit>): void;
  closeEdit(): void;
  saveEdit(): Promise<void>;
  askDelete(r: ScreenReward | null): void;
  confirmDelete(): Promise<void>;

  newReward(): void;
  closeWizard(): void;
  chooseCategory(id: CategoryId): void;
  backToCategories(): void;
  setForm(change: Partial<WizardForm>): void;
  /** The Divede Control form's scene or source changed: what it offers next. */
  loadSceneItems(sceneName: string): Promise<void>;
  loadSourceFilters(sourceName: string): Promise<void>;
  create(): Promise<void>;
}

const closedWizard = (form: WizardForm): WizardState => ({
  open: false,
  step: 'category',
  category: null,
  form,
  creating: false,
  hueScenes: [],
  hueAvailable: false,
  obsScenes: [],
  obsAvailable: false,
  sceneItems: [],
  sourceFilters: [],
  automations: [],
});

// The game reads which reward runs which of its actions from its own settings.
async function linkGameReward(game: GameType, action: GameAction, rewardId: string) {
  if (game === 'chess') await games.saveChessSettings(withChessReward(await games.getChessSettings(), action, rewardId));
  else await games.saveWordleSettings(withRevealReward(await games.getWordleSettings(), rewardId));
}

// The reward runs its automation: "Automation" the chosen one, "Divede Control" one saved here
// first. Answers the alert's text.
async function linkAutomationReward(
  category: 'automation' | 'interruption',
  form: WizardForm,
  known: WizardState['automations'],
): Promise<string> {
  if (category === 'automation') {
    const reward = await points.createCustomReward(createRequest(category, form));
    await automations.saveAutomationRewardMapping(reward.id, form.automation_id ?? '');
    const name = known.find((a) => a.id === form.automation_id)?.name ?? '';
    return automationRewardText(reward.title, name);
  }
  const automation = divedeControlAutomation(form, () => crypto.randomUUID());
  await automations.saveAutomation(automation);
  const reward = await points.createCustomReward(createRequest(category, form));
  await automations.saveAutomationRewardMapping(reward.id, automation.id);
  return divedeControlRewardText(reward.title, form.sc_action_type);
}

const say = (text: string) => useMessageStore.getState().show(text, { tone: 'success' });
const fail = (text: string) => useMessageStore.getState().show(text);

export const pointsScreenStore = defineScreenStore<PointsScreenState>((set, get) => {
  const wizard = (change: Partial<WizardState>) => set((s) => ({ wizard: { ...s.wizard, ...change } }));

  // Hue counts as there once its scene list arrived.
  const loadHueScenes = async () => {
    try {
      const connected = (await hue.restoreHue()).connected || (await useHueStore.getState().current()).connected;
      if (!connected) {
        wizard({ hueAvailable: false, hueScenes: [] });
        return;
      }
      wizard({ hueScenes: await hue.getHueScenes(), hueAvailable: true });
    } catch (e) {
      console.error('Failed to fetch Hue scenes:', e);
      wizard({ hueAvailable: false });
    }
  };

  const loadObsScenes = async () => {
    try {
      wizard({ obsScenes: await obs.getScenes(), obsAvailable: true });
    } catch (e) {
      console.error('Failed to fetch OBS scenes:', e);
      wizard({ obsAvailable: false });
    }
  };

  // As create() does for the other kinds, with the console line these two log.
  const createAutomationReward = async (
    category: 'automation' | 'interruption',
    form: WizardForm,
    known: WizardState['automations'],
  ) => {
    wizard({ creating: true });
    try {
      say(await linkAutomationReward(category, form, known));
    } catch (e) {
      console.error(`Failed to create ${category === 'automation' ? 'automation' : 'stream control'} reward:`, e);
      fail(createFailure(errorText(e)));
      wizard({ creating: false });
      return;
    }
    set({ wizard: closedWizard(newWizardForm()) });
    await get().loadRewards();
  };

  // A failure keeps the last list.
  const loadAutomations = async () => {
    try {
      wizard({ automations: (await automations.getAutomations()).automations });
    } catch (e) {
      console.error('Failed to fetch automations:', e);
    }
  };

  return {
    ...ttsSlice(set, get),
    loading: true,
    tab: 'rewards',
    redemptions: [],
    rewards: [],
    sceneConfigs: [],
    lightStatus: null,
    sceneStatus: null,
    lightsChaos: false,
    sceneChaos: false,
    search: '',
    colorFilter: null,
    selectedId: null,
    editing: null,
    edit: null,
    deleting: null,
    wizard: closedWizard(newWizardForm()),

    async open() {
      const chaos = Promise.all([hue.getSmartHomeChaosMode(), points.getSceneSwitchChaosMode()])
        .then(([lightsChaos, sceneChaos]) => set({ lightsChaos, sceneChaos }))
        .catch((e) => console.error('Failed to load chaos mode settings:', e));
      // The session is the Twitch store's, which the restore has updated by the time it answers.
      let signedIn = false;
      const signIn = (async () => {
        try {
          await twitch.restoreTwitch();
          signedIn = twitch.isSignedIn(await useTwitchStore.getState().current());
        } catch (e) {
          console.error('Failed to restore Twitch:', e);
        } finally {
          set({ loading: false });
        }
      })();
      await Promise.all([chaos, signIn]);
      if (!signedIn) return;
      const configs = points
        .getSceneSwitchConfigs()
        .then((sceneConfigs) => set({ sceneConfigs }))
        .catch((e) => console.error('Failed to fetch scene switch configs:', e));
      await Promise.all([get().loadRewards(), configs, get().startEventSub()]);
    },

    async loadRedemptions() {
      try {
        set({ redemptions: await points.getRedemptions() });
      } catch (e) {
        console.error('Failed to fetch redemptions:', e);
      }
    },

    async loadRewards() {
      try {
        set({ rewards: (await points.getCustomRewards()).map(screenReward) });
      } catch (e) {
        console.error('Failed to fetch rewards:', e);
        set({ rewards: [] });
      }
    },

    async loadStatuses() {
      try {
        const lightStatus = await points.getSmartHomeQueueStatus();
        set({ lightStatus, sceneStatus: await points.getSceneSwitchQueueStatus() });
      } catch {
        // The last statuses stay.
      }
    },

    async startEventSub() {
      try {
        await points.startEventSub();
        console.log('[EventSub] Started successfully');
      } catch (e) {
        console.error('[EventSub] Failed to start:', e);
      }
    },

    async switchScene(r) {
      try {
        const scene = await points.processSceneSwitchRedemption(r.id, r.reward_id, r.user_input);
        say(`Switched to scene: ${scene}`);
      } catch (e) {
        fail(`Failed to switch scene: ${errorText(e)}`);
        return;
      }
      await get().loadRedemptions();
    },

    async setRedemptionStatus(r, status) {
      try {
        await points.updateRedemptionStatus(r.reward_id, r.id, status);
      } catch (e) {
        fail(`Failed to ${status.toLowerCase()} redemption: ${errorText(e)}`);
        return;
      }
      await get().loadRedemptions();
    },

    async setLightsChaos(enabled) {
      try {
        await hue.setSmartHomeChaosMode(enabled);
        set({ lightsChaos: enabled });
      } catch (e) {
        console.error('Failed to set smart home chaos mode:', e);
      }
    },

    async setSceneChaos(enabled) {
      try {
        await points.setSceneSwitchChaosMode(enabled);
        set({ sceneChaos: enabled });
      } catch (e) {
        console.error('Failed to set scene switch chaos mode:', e);
      }
    },

    setTab: (tab) => set({ tab }),
    setSearch: (search) => set({ search }),
    setColorFilter: (colorFilter) => set({ colorFilter }),
    select: (id) => set((s) => ({ selectedId: s.selectedId === id ? null : id })),
    openEdit: (r) => set({ editing: r, edit: editOf(r) }),
    changeEdit: (change) => set((s) => ({ edit: s.edit && { ...s.edit, ...change } })),
    closeEdit: () => set({ editing: null, edit: null }),

    async saveEdit() {
      const { editing, edit } = get();
      if (!editing || !edit) return;
      try {
        await points.updateCustomReward(updateRequest(editing, edit));
      } catch (e) {
        fail(`Failed to save reward: ${errorText(e)}`);
        return;
      }
      get().closeEdit();
      await get().loadRewards();
    },

    askDelete: (deleting) => set({ deleting }),

    async confirmDelete() {
      const reward = get().deleting;
      if (!reward) return;
      set({ deleting: null });
      try {
        await points.deleteCustomReward(reward.id);
      } catch (e) {
        fail(`Failed to delete reward: ${errorText(e)}`);
      }
      await get().loadRewards();
    },

    newReward: () => set({ wizard: { ...closedWizard(newWizardForm()), open: true } }),
    // The form keeps its values until "New Reward" resets them.
    closeWizard: () => set((s) => ({ wizard: closedWizard(s.wizard.form) })),
    backToCategories: () => wizard({ step: 'category' }),

    chooseCategory(id) {
      const color = categoryById(id).color;
      set((s) => ({
        wizard: { ...s.wizard, category: id, step: 'config', form: { ...s.wizard.form, background_color: color } },
      }));
      if (id === 'smarthome') void loadHueScenes();
      if (id === 'interruption') void loadObsScenes();
      if (id === 'automation') void loadAutomations();
    },

    setForm: (change) => set((s) => ({ wizard: { ...s.wizard, form: { ...s.wizard.form, ...change } } })),

    async loadSceneItems(sceneName) {
      let sceneItems: string[] = [];
      try {
        if (sceneName) sceneItems = await obs.getSceneItems(sceneName);
      } catch (e) {
        console.error('Failed to fetch scene items:', e);
      }
      if (get().wizard.form.sc_scene_name === (sceneName || null)) wizard({ sceneItems });
    },

    async loadSourceFilters(sourceName) {
      let sourceFilters: SourceFilter[] = [];
      try {
        if (sourceName) sourceFilters = await obs.getSourceFilters(sourceName);
      } catch (e) {
        console.error('Failed to fetch source filters:', e);
      }
      // An answer for a name typed over since is not this source's.
      if (get().wizard.form.sc_source_name === (sourceName || null)) wizard({ sourceFilters });
    },

    async create() {
      const { category, form, creating, automations: known } = get().wizard;
      if (!category || creating) return;
      if (category === 'automation' || category === 'interruption') {
        await createAutomationReward(category, form, known);
        return;
      }
      wizard({ creating: true });
      try {
        const reward = await points.createCustomReward(createRequest(category, form));
        if (category === 'smarthome') await points.registerSmartHomeReward(smartHomeConfig(reward, form));
        if (category === 'tts') await points.registerTtsReward(ttsConfig(reward, form));
        if (category === 'games' && form.game_type && form.game_action)
          await linkGameReward(form.game_type, form.game_action, reward.id);
        say(createdText(category, reward.title));
      } catch (e) {
        // What was created before the failing step stays; the form stays for another try.
        fail(createFailure(errorText(e)));
        wizard({ creating: false });
        return;
      }
      set({ wizard: closedWizard(newWizardForm()) });
      await get().loadRewards();
    },
  };
});
