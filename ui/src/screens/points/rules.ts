// Pure rules of the Channel Points screen and its reward wizard: the reward categories, the
// rewards as the screen keeps them and their filters, the figures and tab counts, the age of a
// redemption, the merged history, and what the wizard sends for each kind of reward.
import { Camera, Gamepad2, Home, MessageCircle, Sparkles, Video, Volume2, Workflow, type LucideIcon } from 'lucide-react';
import type {
  CreateRewardRequest,
  CustomReward,
  QueuedSceneSwitch,
  Redemption,
  SceneChangeHistoryEntry,
  SmartHomeConfig,
  TTSRewardConfig,
  UpdateRewardRequest,
} from '../../api/redemptions';
import type { ChessSettings, WordleSettings } from '../../api/games';
import { DEFAULT_SC_DURATION, type DivedeControlAction } from './automationRewards';

export const REDEMPTIONS_POLL_MS = 10_000;
export const QUEUE_STATUS_POLL_MS = 5_000;

export type CategoryId = 'definition' | 'tts' | 'meme' | 'smarthome' | 'games' | 'interruption' | 'ai' | 'automation';

export interface RewardCategory {
  id: CategoryId;
  label: string;
  color: string;
  icon: LucideIcon;
  description: string;
  /** False: the card carries "Coming Soon" and does nothing. */
  available: boolean;
}

// Automations and OBS actions are wired by their own screens' work; until then their cards wait
// like the others.
export const CATEGORIES: readonly RewardCategory[] = [
  {
    id: 'definition',
    label: 'Announcement',
    color: '#9146FF',
    icon: MessageCircle,
    available: true,
    description: 'A no-action reward — great for on-camera moments, shoutouts, or anything you handle manually',
  },
  {
    id: 'tts',
    label: 'Text-to-Speech',
    color: '#0EA5E9',
    icon: Volume2,
    available: true,
    description: "Viewers' messages are read aloud with voice synthesis",
  },
  {
    id: 'meme',
    label: 'Media Player',
    color: '#FF69B4',
    icon: Video,
    available: false,
    description: 'Play videos, sound clips, or visual memes on stream',
  },
  {
    id: 'smarthome',
    label: 'Smart Home',
    color: '#00C7A7',
    icon: Home,
    available: true,
    description: 'Control lights, switches, and connected devices',
  },
  {
    id: 'games',
    label: 'Game Actions',
    color: '#10B981',
    icon: Gamepad2,
    available: true,
    description: 'Special actions for Chess and Wordle games',
  },
  {
    id: 'interruption',
    label: 'Divede Control',
    color: '#FF4500',
    icon: Camera,
    available: true,
    description: 'Switch scenes, toggle filters, show/hide sources, or trigger OBS effects',
  },
  {
    id: 'ai',
    label: 'AI Features',
    color: '#8B5CF6',
    icon: Sparkles,
    available: false,
    description: 'AI-powered interactions and generative effects',
  },
  {
    id: 'automation',
    label: 'Automation',
    color: '#ec4899',
    icon: Workflow,
    available: true,
    description: 'Trigger a pre-configured automation workflow',
  },
];

export const categoryById = (id: CategoryId): RewardCategory => CATEGORIES.find((c) => c.id === id) ?? CATEGORIES[0];

// ---- the rewards tab -----------------------------------------------------------------------

/** A reward as the screen keeps it. */
export interface ScreenReward {
  id: string;
  title: string;
  cost: number;
  /** The reward's prompt, shown as its description; "" for none. */
  description: string;
  is_enabled: boolean;
  background_color: string;
  /** The prompt viewers answer, only when the reward asks for input. */
  prompt: string | null;
  skip_request_queue: boolean;
}

export function screenReward(r: CustomReward): ScreenReward {
  return {
    id: r.id,
    title: r.title,
    cost: r.cost,
    description: r.prompt ?? '',
    is_enabled: r.is_enabled,
    background_color: r.background_color,
    prompt: r.is_user_input_required ? r.prompt : null,
    skip_request_queue: r.should_redemptions_skip_request_queue,
  };
}

const sameColor = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The rewards whose title or description holds the search (any case), of the chosen colour. */
export function filterRewards(rewards: readonly ScreenReward[], search: string, color: string | null): ScreenReward[] {
  const needle = search.toLowerCase();
  return rewards.filter(
    (r) =>
      (r.title.toLowerCase().includes(needle) || r.description.toLowerCase().includes(needle)) &&
      (color === null || sameColor(r.background_color, color)),
  );
}

/** The categories, in their order, that at least one reward's colour names. */
export const filterCategories = (rewards: readonly ScreenReward[]) =>
  CATEGORIES.filter((c) => rewards.some((r) => sameColor(r.background_color, c.color)));

export const formatCost = (cost: number) => cost.toLocaleString();

/** The change the "Edit Reward" dialog saves; the limits it shows are not sent. */
export interface RewardEdit {
  title: string;
  cost: number;
  description: string;
  prompt: string;
  background_color: string;
  skip_request_queue: boolean;
}

export const editOf = (r: ScreenReward): RewardEdit => ({
  title: r.title,
  cost: r.cost,
  description: r.description,
  prompt: r.prompt ?? '',
  background_color: r.background_color,
  skip_request_queue: r.skip_request_queue,
});

export function updateRequest(r: ScreenReward, edit: RewardEdit): UpdateRewardRequest {
  return {
    id: r.id,
    title: edit.title,
    cost: edit.cost,
    prompt: edit.prompt || edit.description || null,
    is_enabled: r.is_enabled,
    background_color: edit.background_color,
    should_redemptions_skip_request_queue: edit.skip_request_queue,
  };
}

/** A number field that keeps only the digits typed; empty reads 0. */
export const digitsOnly = (text: string): number => Number(text.replace(/\D/g, '') || '0');
/** As `digitsOnly`, but an empty field is none. */
export function optionalDigits(text: string): number | null {
  const digits = text.replace(/\D/g, '');
  return digits === '' ? null : Number(digits);
}

// ---- figures, tabs and the queue -----------------------------------------------------------

export type Tab = 'rewards' | 'queue' | 'history' | 'chaos';

export const pendingOf = (redemptions: readonly Redemption[]) => redemptions.filter((r) => r.status === 'UNFULFILLED');

export interface TabInfo {
  id: Tab;
  label: string;
  count: number;
  /** Shown in place of the count. */
  badge: number | null;
}

export interface TabInput {
  rewards: number;
  pending: number;
  ttsQueue: number;
  historyEntries: number;
  activeLightChanges: number;
  sceneSwitchActive: boolean;
}

export function tabsOf(t: TabInput): TabInfo[] {
  const active = t.activeLightChanges + (t.sceneSwitchActive ? 1 : 0);
  return [
    { id: 'rewards', label: 'Rewards', count: t.rewards, badge: null },
    { id: 'queue', label: 'Queue', count: t.pending + t.ttsQueue, badge: t.pending > 0 ? t.pending : null },
    { id: 'history', label: 'History', count: t.historyEntries, badge: active > 0 ? active : null },
    { id: 'chaos', label: 'Chaos', count: 0, badge: null },
  ];
}

/** How long ago, in the largest whole unit: "now", "5m", "3h", "2d". */
export function redemptionAge(redeemedAt: string, now: number): string {
  const minutes = Math.floor((now - Date.parse(redeemedAt)) / 60_000);
  if (!(minutes >= 1)) return 'now';
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

// ---- history -------------------------------------------------------------------------------

/** A spoken message of the text-to-speech history, as far as the list reads it. */
export interface SpokenMessage {
  id: string;
  user_name: string;
  text: string;
  /** Whole seconds since 1970. */
  completed_at: number;
}

export interface HistoryRow {
  key: string;
  kind: 'scene' | 'light' | 'tts';
  /** Whole seconds since 1970. */
  at: number;
  main: string;
  second: string;
}

const seconds = (n: number | null | undefined) => (n === null || n === undefined ? '' : ` • ${n}s`);

/** The three histories as one list, newest first whatever the kind; equal stamps keep this order. */
export function mergeHistory(
  scenes: readonly QueuedSceneSwitch[],
  lights: readonly SceneChangeHistoryEntry[],
  spoken: readonly SpokenMessage[] = [],
): HistoryRow[] {
  const rows: HistoryRow[] = [
    ...scenes.map((s): HistoryRow => ({
      key: `scene-${s.id}`,
      kind: 'scene',
      at: s.queued_at,
      main: s.target_scene,
      second: `${s.user_name} • ${s.reward_title}${seconds(s.duration_seconds)}`,
    })),
    ...lights.map((l): HistoryRow => ({
      key: `light-${l.id}`,
      kind: 'light',
      at: l.completed_at,
      main: l.scene_id,
      second: `${l.user_name}${l.was_temporary ? seconds(l.duration_seconds) : ' • permanent'}`,
    })),
    ...spoken.map((t): HistoryRow => ({
      key: `tts-${t.id}`,
      kind: 'tts',
      at: t.completed_at,
      main: `TTS: @${t.user_name}`,
      second: `"${t.text}"`,
    })),
  ];
  return rows.sort((a, b) => b.at - a.at);
}

export const clockTime = (secondsSince1970: number) => new Date(secondsSince1970 * 1000).toLocaleTimeString();

// ---- the wizard ----------------------------------------------------------------------------

export interface WizardForm {
  title: string;
  cost: number;
  description: string;
  prompt: string;
  background_color: string;
  /** Shown only; never sent. */
  max_per_divede: number | null;
  max_per_user: number | null;
  tts_voice_rate: number;
  tts_voice_pitch: number;
  tts_volume: number;
  tts_profanity_filter: boolean;
  hue_scene_id: string | null;
  hue_group_id: string | null;
  hue_auto_fulfill: boolean;
  hue_duration_seconds: number | null;
  hue_return_scene_id: string | null;
  game_type: GameType | null;
  game_action: GameAction | null;
  automation_id: string | null;
  sc_action_type: DivedeControlAction | null;
  sc_scene_name: string | null;
  sc_source_name: string | null;
  sc_filter_name: string | null;
  /** The state set on redeem: filter enabled, source shown. */
  sc_enabled: boolean;
  /** Null: the change stays. */
  sc_duration_seconds: number | null;
}

export function newWizardForm(): WizardForm {
  return {
    title: '',
    cost: 500,
    description: '',
    prompt: '',
    background_color: '#9146FF',
    max_per_divede: null,
    max_per_user: null,
    tts_voice_rate: 0.5,
    tts_voice_pitch: 1,
    tts_volume: 1,
    tts_profanity_filter: true,
    hue_scene_id: null,
    hue_group_id: null,
    hue_auto_fulfill: true,
    hue_duration_seconds: null,
    hue_return_scene_id: null,
    game_type: null,
    game_action: null,
    automation_id: null,
    sc_action_type: null,
    sc_scene_name: null,
    sc_source_name: null,
    sc_filter_name: null,
    sc_enabled: true,
    sc_duration_seconds: DEFAULT_SC_DURATION,
  };
}

/** The config step's header. */
export function configHeading(id: CategoryId): { title: string; line: string } {
  switch (id) {
    case 'definition':
      return { title: 'Announcement Reward', line: 'A simple reward with no automated action — you handle it on camera' };
    case 'tts':
      return { title: 'Text-to-Speech Reward', line: 'Configure a TTS channel points redemption' };
    case 'interruption':
      return { title: 'Divede Control Reward', line: 'Switch scenes, toggle filters, show/hide sources via channel points' };
    default:
      return { title: 'Configure Reward', line: 'Set up your reward settings' };
  }
}

export function titlePlaceholder(id: CategoryId): string {
  if (id === 'definition') return 'e.g., Shoutout Request';
  if (id === 'interruption') return 'e.g., Switch Scene';
  return 'e.g., TTS Message';
}

export const HUE_SCENE_PROMPT = 'Which Hue scene do you want?';
export const TTS_PROMPT = 'Enter your TTS message';
/** The duration a temporary light-scene change starts with. */
export const DEFAULT_HUE_DURATION = 30;

/** Whether "Create Reward" may start, beside a creation already running. */
export function canCreate(id: CategoryId, form: WizardForm, hueAvailable: boolean, obsAvailable = false): boolean {
  if (form.title.trim() === '') return false;
  if (id === 'games') return form.game_type !== null && form.game_action !== null;
  if (id === 'automation') return form.automation_id !== null;
  if (id === 'interruption') return obsAvailable && form.sc_action_type !== null;
  return id !== 'smarthome' || hueAvailable;
}

/** The reward the wizard creates for the category. */
const CREATE_FAILED = 'Failed to create reward: ';

/** The wizard's alert for a failed creation: one "Failed to create reward: ", whichever step failed. */
export const createFailure = (error: string): string => (error.startsWith(CREATE_FAILED) ? error : CREATE_FAILED + error);

export function createRequest(id: CategoryId, form: WizardForm): CreateRewardRequest {
  const base = { title: form.title, cost: form.cost, is_enabled: true };
  switch (id) {
    case 'smarthome': {
      const viewerChooses = form.hue_scene_id === null;
      return {
        ...base,
        prompt: viewerChooses ? HUE_SCENE_PROMPT : null,
        is_user_input_required: viewerChooses,
        background_color: '#00C7A7',
        should_redemptions_skip_request_queue: form.hue_auto_fulfill,
      };
    }
    case 'games':
      return {
        ...base,
        prompt: null,
        is_user_input_required: false,
        background_color: '#10B981',
        should_redemptions_skip_request_queue: true,
      };
    case 'automation':
    case 'interruption':
      return {
        ...base,
        prompt: form.prompt || null,
        is_user_input_required: false,
        background_color: id === 'automation' ? '#ec4899' : '#EF4444',
        should_redemptions_skip_request_queue: true,
      };
    case 'tts':
      return {
        ...base,
        prompt: TTS_PROMPT,
        is_user_input_required: true,
        background_color: '#0EA5E9',
        should_redemptions_skip_request_queue: true,
      };
    default:
      return {
        ...base,
        prompt: form.description,
        is_user_input_required: false,
        background_color: '#9146FF',
        should_redemptions_skip_request_queue: false,
      };
  }
}

export function smartHomeConfig(reward: Pick<CustomReward, 'id' | 'title'>, form: WizardForm): SmartHomeConfig {
  return {
    reward_id: reward.id,
    reward_title: reward.title,
    hue_scene_id: form.hue_scene_id,
    hue_group_id: form.hue_group_id,
    auto_fulfill: form.hue_auto_fulfill,
    duration_seconds: form.hue_duration_seconds,
    return_scene_id: form.hue_return_scene_id,
  };
}

export function ttsConfig(reward: Pick<CustomReward, 'id' | 'title'>, form: WizardForm): TTSRewardConfig {
  return {
    reward_id: reward.id,
    reward_title: reward.title,
    auto_fulfill: true,
    voice_rate: form.tts_voice_rate,
    voice_pitch: form.tts_voice_pitch,
    volume: form.tts_volume,
    profanity_filter: form.tts_profanity_filter,
  };
}

export function createdText(id: CategoryId, title: string): string {
  if (id === 'smarthome') return `Smart Home reward "${title}" created successfully!`;
  if (id === 'tts') return `TTS reward "${title}" created successfully!`;
  if (id === 'games') return `Game reward "${title}" created successfully! The action is now enabled in the game settings.`;
  return `Announcement reward "${title}" created!`;
}

// ---- game actions --------------------------------------------------------------------------

export type GameType = 'chess' | 'wordle';
export type GameAction = 'undo_move' | 'flip_board' | 'reveal_letter';

export const GAMES: readonly { value: GameType; label: string }[] = [
  { value: 'chess', label: '♟️ Chess vs Chat' },
  { value: 'wordle', label: '🟩 Wordle' },
];

export interface GameActionInfo {
  value: GameAction;
  label: string;
  /** The reward's title once the action is chosen. */
  title: string;
  note: string;
}

export const GAME_ACTIONS: Record<GameType, readonly GameActionInfo[]> = {
  chess: [
    {
      value: 'undo_move',
      label: '↩️ Undo Move - Revert the last move',
      title: 'Undo Move',
      note: '↩️ When redeemed, this will undo the last move in the current chess game.',
    },
    {
      value: 'flip_board',
      label: '🔄 Flip Board - Switch board perspective',
      title: 'Flip Board',
      note: '🔄 When redeemed, this will flip the chess board overlay perspective.',
    },
  ],
  wordle: [
    {
      value: 'reveal_letter',
      label: '💡 Reveal Letter - Show a random letter',
      title: 'Reveal Letter',
      note: '💡 When redeemed, this will reveal a random unrevealed letter in the current wordle game.',
    },
  ],
};

export const gameActionInfo = (game: GameType | null, action: GameAction | null) =>
  game === null ? undefined : GAME_ACTIONS[game].find((a) => a.value === action);

/** The chess settings with the new reward switched on for its action. */
export function withChessReward(settings: ChessSettings, action: GameAction, rewardId: string): ChessSettings {
  return action === 'flip_board'
    ? { ...settings, flip_board_enabled: true, flip_board_reward_id: rewardId }
    : { ...settings, undo_move_enabled: true, undo_move_reward_id: rewardId };
}

export const withRevealReward = (settings: WordleSettings, rewardId: string): WordleSettings => ({
  ...settings,
  reveal_letter_enabled: true,
  reveal_letter_reward_id: rewardId,
});

/** The text-to-speech page of the overlay server, for an OBS browser source. */
export const TTS_OVERLAY_PATH = '/tts';
