// Every command the page calls, by name: its page arguments and its result. A name outside this
// map does not compile, so adding a command the page calls is one line here (and a wrapper in its
// module's file). The records are the back end's, declared once, in the module files beside this.
import type { Platform, SetAsideFile } from './app';
import type { Automation, AutomationsConfig } from './automations';
import type {
  ChatBotStatus,
  ChatMessage,
  ChatNotificationSettings,
  ChatSettings,
  ChatStatus,
  YouTubeChatStatus,
  YouTubeSettings,
} from './chat';
import type { ChatCommand, ChatCommandFields } from './chatCommands';
import type { EventHook, EventHooksConfig } from './eventHooks';
import type { ChessSettings, ChessState, LeaderboardEntry, LoserEntry, WordleSettings, WordleState } from './games';
import type { HueBridge, HueLight, HueRoom, HueScene, HueStatus } from './hue';
import type { MouseTrackerSettings, SceneItemTransform } from './mouseTracker';
import type {
  AudioLevels,
  DivedeStatus,
  OBSConnectionConfig,
  OBSDiagnostics,
  OBSInputVolume,
  OBSOutputSettings,
  OBSReplaySaveResult,
  OBSStatus,
  ReplayBufferStatus,
  SavedObsConfig,
  Scene,
  SourceFilter,
} from './obs';
import type {
  CreateRewardRequest,
  CustomReward,
  Redemption,
  RedemptionStatus,
  SceneSwitchConfig,
  SceneSwitchQueueStatus,
  SmartHomeConfig,
  SmartHomeQueueStatus,
  TTSRewardConfig,
  UpdateRewardRequest,
} from './redemptions';
import type {
  AutoRaidConfig,
  AutoRaidStatus,
  RaidCandidate,
  RaidHistory,
  RaidMatchingPreferences,
  RaidPreferences,
  RaidDivedeerEntry,
  RaidToRecord,
} from './raid';
import type { AppSettings } from './settings';
import type { AskOptions, OfferedUpdate } from './shell';
import type {
  DownloadProgress,
  ModelDirChange,
  ModelDirInfo,
  ModelInfo,
  WhisperSettings,
  WhisperStatus,
  WhisperVoiceCommand,
} from './speech';
import type { MusicQueueState, Song } from './music';
import type { SpotifyNowPlaying, SpotifyQueueItem, SpotifyState } from './spotify';
import type { Project, Task, TaskData, TaskListSettings } from './tasks';
import type { NewSection, TimelineConfig, TimelineSection, TimelineState, TimelineTheme } from './timeline';
import type { Timer } from './timers';
import type { TTSHistoryEntry, TTSRedemption, TTSSettings, TTSStats } from './tts';
import type { Category, ChannelInfo, DivedeInfo, TwitchBotStatus, TwitchClipResult, TwitchStatus } from './twitch';
import type { QueueState, VideoEntry, WatchSettings } from './watch';

/** A command's page arguments (`undefined` when it takes none) and its result. */
export interface Command<Args extends Record<string, unknown> | undefined, Result> {
  args: Args;
  result: Result;
}

type None = undefined;

export interface Commands {
  // Application information
  get_app_version: Command<None, string>;
  /** The system the program was built for. */
  get_platform: Command<None, Platform>;
  get_set_aside_files: Command<None, SetAsideFile[]>;

  // Settings and system access
  get_app_settings: Command<None, AppSettings>;
  save_app_settings: Command<{ settings: AppSettings }, null>;
  set_launch_at_login: Command<{ enabled: boolean }, null>;
  open_url: Command<{ url: string }, null>;
  get_focus_mode_hotkey: Command<None, string>;
  set_focus_mode_hotkey: Command<{ hotkey: string }, null>;

  // OBS
  get_saved_obs_config: Command<None, SavedObsConfig>;
  connect_obs: Command<{ config: OBSConnectionConfig }, boolean>;
  disconnect_obs: Command<None, boolean>;
  get_obs_diagnostics: Command<None, OBSDiagnostics>;
  get_obs_status: Command<None, OBSStatus>;
  get_scenes: Command<None, Scene[]>;
  switch_scene: Command<{ sceneName: string }, boolean>;
  get_scene_items: Command<{ sceneName: string }, string[]>;
  restart_display_capture: Command<None, boolean>;
  get_inputs: Command<None, string[]>;
  get_input_mute: Command<{ inputName: string }, boolean>;
  set_input_mute: Command<{ inputName: string; muted: boolean }, boolean>;
  get_input_volume: Command<{ inputName: string }, OBSInputVolume>;
  set_input_volume: Command<{ inputName: string; volume: number }, number>;
  set_input_volume_db: Command<{ inputName: string; volumeDb: number }, number>;
  get_audio_levels: Command<None, AudioLevels>;
  get_source_filters: Command<{ sourceName: string }, SourceFilter[]>;
  toggle_divede: Command<None, boolean>;
  toggle_recording: Command<None, boolean>;
  get_divede_status: Command<None, DivedeStatus>;
  get_output_settings: Command<None, OBSOutputSettings>;
  start_replay_buffer: Command<None, boolean>;
  toggle_replay_buffer: Command<None, boolean>;
  get_replay_buffer_status: Command<None, ReplayBufferStatus>;
  save_replay_buffer: Command<None, OBSReplaySaveResult>;

  // Twitch: the sessions and the channel
  connect_twitch: Command<None, TwitchStatus>;
  restore_twitch: Command<None, TwitchStatus>;
  disconnect_twitch: Command<None, boolean>;
  get_twitch_status: Command<None, TwitchStatus>;
  connect_twitch_bot: Command<None, TwitchBotStatus>;
  restore_twitch_bot: Command<None, TwitchBotStatus>;
  get_twitch_bot_status: Command<None, TwitchBotStatus>;
  disconnect_twitch_bot: Command<None, boolean>;

  get_channel_info: Command<None, ChannelInfo>;
  update_channel_info: Command<{ title: string | null; gameId: string | null; tags: string[] | null }, null>;
  get_divede_delay: Command<None, number>;
  set_divede_delay: Command<{ delaySeconds: number }, null>;
  get_divede_info: Command<None, DivedeInfo>;
  search_categories: Command<{ query: string }, Category[]>;
  create_twitch_clip: Command<None, TwitchClipResult>;

  // Chat
  connect_twitch_chat: Command<None, ChatStatus>;
  get_chat_status: Command<None, ChatStatus>;
  get_chat_bot_status: Command<None, ChatBotStatus>;
  /** True when the sender came up again within a second; false without a joined channel. */
  reconnect_chat_sender_with_bot: Command<None, boolean>;
  disconnect_twitch_chat: Command<None, boolean>;
  set_chat_app_handle: Command<None, null>;
  get_youtube_settings: Command<None, YouTubeSettings>;
  get_youtube_chat_status: Command<None, YouTubeChatStatus>;
  connect_youtube_chat: Command<None, true>;
  disconnect_youtube_chat: Command<None, null>;
  set_youtube_app_handle: Command<None, null>;
  save_youtube_settings_cmd: Command<{ settings: YouTubeSettings }, null>;
  detect_youtube_live_divede: Command<{ apiKey: string; channelId: string }, string>;
  get_chat_messages: Command<{ limit: number }, ChatMessage[]>;
  get_chat_settings: Command<None, ChatSettings>;
  save_chat_settings: Command<{ settings: ChatSettings }, null>;
  get_chat_overlay_url: Command<None, string>;
  open_chat_popout: Command<None, null>;
  get_chat_notification_settings: Command<None, ChatNotificationSettings>;
  toggle_chat_notifications: Command<{ enabled: boolean }, null>;
  save_chat_notification_settings: Command<{ settings: ChatNotificationSettings }, null>;

  // Custom chat commands
  get_chat_commands: Command<None, ChatCommand[]>;
  add_chat_command: Command<ChatCommandFields, ChatCommand>;
  update_chat_command: Command<ChatCommandFields & { id: string; enabled: boolean }, ChatCommand>;
  delete_chat_command: Command<{ id: string }, null>;

  // Chat games: chess and Word Rush
  get_chess_state: Command<None, ChessState>;
  get_chess_settings: Command<None, ChessSettings>;
  save_chess_settings: Command<{ settings: ChessSettings }, null>;
  start_chess_game: Command<None, ChessState>;
  end_chess_game: Command<None, ChessState>;
  submit_chess_move: Command<{ moveNotation: string; userName: string }, ChessState>;
  get_wordle_state: Command<None, WordleState>;
  get_wordle_settings: Command<None, WordleSettings>;
  save_wordle_settings: Command<{ settings: WordleSettings }, null>;
  start_wordle_game_with_announcement: Command<None, WordleState>;
  end_wordle_game: Command<None, WordleState>;
  get_leaderboard: Command<None, LeaderboardEntry[]>;
  get_loser_board: Command<None, LoserEntry[]>;

  // Lights
  hue_restore: Command<None, HueStatus>;
  get_hue_status: Command<None, HueStatus>;
  hue_discover_bridges: Command<None, HueBridge[]>;
  hue_link_bridge: Command<{ bridgeIp: string }, string>;
  hue_disconnect: Command<None, null>;
  hue_get_lights: Command<None, HueLight[]>;
  hue_get_rooms: Command<None, HueRoom[]>;
  hue_get_scenes: Command<None, HueScene[]>;
  hue_toggle_light: Command<{ lightId: string; on: boolean }, null>;
  hue_set_brightness: Command<{ lightId: string; brightness: number }, null>;
  hue_toggle_room: Command<{ roomId: string; on: boolean }, null>;
  hue_set_room_brightness: Command<{ roomId: string; brightness: number }, null>;
  hue_activate_scene: Command<{ sceneId: string; groupId: string }, null>;
  get_smart_home_chaos_mode_setting: Command<None, boolean>;
  set_smart_home_chaos_mode_setting: Command<{ enabled: boolean }, null>;

  // Channel points: rewards, redemptions, their configurations, queues and EventSub
  get_custom_rewards: Command<None, CustomReward[]>;
  create_custom_reward: Command<{ request: CreateRewardRequest }, CustomReward>;
  update_custom_reward: Command<{ request: UpdateRewardRequest }, CustomReward>;
  delete_custom_reward: Command<{ rewardId: string }, boolean>;
  get_redemptions: Command<None, Redemption[]>;
  update_redemption_status: Command<{ rewardId: string; redemptionId: string; status: RedemptionStatus }, boolean>;
  get_scene_switch_configs: Command<None, SceneSwitchConfig[]>;
  register_smart_home_reward: Command<{ config: SmartHomeConfig }, boolean>;
  register_tts_reward: Command<{ config: TTSRewardConfig }, boolean>;
  get_scene_switch_queue_status: Command<None, SceneSwitchQueueStatus>;
  get_smart_home_queue_status: Command<None, SmartHomeQueueStatus>;
  process_scene_switch_redemption: Command<{ redemptionId: string; rewardId: string; userInput: string | null }, string>;
  get_scene_switch_chaos_mode_setting: Command<None, boolean>;
  set_scene_switch_chaos_mode_setting: Command<{ enabled: boolean }, null>;
  start_eventsub: Command<None, boolean>;
  is_eventsub_connected: Command<None, boolean>;
  start_background_redemption_polling: Command<None, null>;
  stop_background_redemption_polling: Command<None, null>;
  is_background_polling_active: Command<None, boolean>;

  // Text to speech: the queue, its settings and its history
  tts_enqueue_redemption: Command<{ redemption: TTSRedemption }, TTSStats>;
  tts_process_next: Command<None, TTSRedemption | null>;
  tts_get_queue: Command<None, TTSRedemption[]>;
  tts_remove_from_queue: Command<{ id: string }, boolean>;
  tts_get_settings: Command<None, TTSSettings>;
  tts_save_settings: Command<{ settings: TTSSettings }, null>;
  tts_get_history: Command<None, TTSHistoryEntry[]>;

  // Speech and push-to-talk
  get_whisper_settings: Command<None, WhisperSettings>;
  save_whisper_settings: Command<{ settings: WhisperSettings }, null>;
  get_compute_backend: Command<None, string>;
  get_downloaded_models: Command<None, ModelInfo[]>;
  get_model_cache_base_path: Command<None, string>;
  get_whisper_model_dir: Command<None, ModelDirInfo>;
  set_whisper_model_dir: Command<{ path: string }, ModelDirChange>;
  delete_model: Command<{ modelSize: string }, string>;
  reveal_model_cache_in_explorer: Command<None, null>;
  move_whisper_models: Command<{ from: string; to: string }, null>;
  get_download_progress: Command<{ modelId: string }, DownloadProgress | null>;
  download_model: Command<{ modelSize: string }, null>;
  get_download_status: Command<None, string | null>;
  get_default_mic_name: Command<None, string>;
  get_whisper_status: Command<None, WhisperStatus>;
  load_whisper_model: Command<{ modelSize: string }, null>;
  register_dictation_hotkey: Command<{ hotkey: string }, null>;
  unregister_dictation_hotkey: Command<{ hotkey: string }, null>;
  start_dictation_recording: Command<None, null>;
  stop_dictation_recording: Command<None, string>;
  start_subtitle_mode: Command<None, null>;
  stop_subtitle_mode: Command<None, null>;
  set_subtitle_model: Command<{ modelSize: string }, null>;
  set_subtitle_style: Command<{ style: string }, null>;
  set_subtitle_background: Command<{ enabled: boolean; opacity: number; color: string }, null>;
  get_whisper_voice_commands: Command<None, WhisperVoiceCommand[]>;
  save_whisper_voice_commands: Command<{ commands: WhisperVoiceCommand[] }, null>;
  register_ptt_shortcut: Command<{ hotkey: string }, null>;
  unregister_ptt_shortcut: Command<None, null>;
  is_ptt_registered: Command<None, boolean>;

  // Automations and event hooks
  get_automations: Command<None, AutomationsConfig>;
  run_automation: Command<{ automationId: string }, null>;
  save_automation: Command<{ automation: Automation }, AutomationsConfig>;
  delete_automation: Command<{ automationId: string }, AutomationsConfig>;
  toggle_automation: Command<{ automationId: string; enabled: boolean }, AutomationsConfig>;
  register_automation_shortcut: Command<{ automationId: string; hotkey: string }, null>;
  unregister_automation_shortcut: Command<{ automationId: string }, null>;
  sync_automation_shortcuts: Command<None, null>;
  save_automation_reward_mapping: Command<{ rewardId: string; automationId: string }, null>;
  get_event_hooks: Command<None, EventHooksConfig>;
  save_event_hook: Command<{ hook: EventHook }, EventHooksConfig>;
  toggle_event_hook: Command<{ hookId: string; enabled: boolean }, EventHooksConfig>;
  delete_event_hook: Command<{ hookId: string }, EventHooksConfig>;
  test_event_hook: Command<{ hookId: string }, string>;

  // Raids: history, streamer lists, matching preferences and the target search
  record_raid: Command<RaidToRecord, string>;
  remove_raid_record: Command<{ id: string }, boolean>;
  get_raid_history: Command<None, RaidHistory>;
  get_raid_preferences: Command<None, RaidPreferences>;
  star_streamer: Command<{ entry: RaidDivedeerEntry }, RaidPreferences>;
  unstar_streamer: Command<{ userId: string }, RaidPreferences>;
  exclude_streamer: Command<{ entry: RaidDivedeerEntry }, RaidPreferences>;
  unexclude_streamer: Command<{ userId: string }, RaidPreferences>;
  get_matching_preferences: Command<None, RaidMatchingPreferences>;
  save_matching_prefs: Command<{ prefs: RaidMatchingPreferences }, null>;
  get_followed_streams: Command<None, RaidCandidate[]>;
  get_raid_candidates: Command<None, RaidCandidate[]>;
  start_raid: Command<{ toBroadcasterId: string }, boolean>;
  cancel_raid: Command<None, boolean>;
  get_auto_raid_config: Command<None, AutoRaidConfig>;
  save_auto_raid_config: Command<{ config: AutoRaidConfig }, null>;
  start_auto_raid_scheduler: Command<None, null>;
  stop_auto_raid_scheduler: Command<None, null>;
  is_auto_raid_running: Command<None, boolean>;
  get_auto_raid_status: Command<None, AutoRaidStatus>;

  // Media and overlays
  get_overlay_server_url: Command<None, string>;
  get_watch_queue: Command<None, QueueState>;
  get_watch_settings: Command<None, WatchSettings>;
  save_watch_settings: Command<{ settings: WatchSettings }, null>;
  get_watch_overlay_url: Command<None, string>;
  add_to_queue: Command<{ url: string; submittedBy: string; autoApprove: boolean }, VideoEntry>;
  approve_video: Command<{ videoId: string }, boolean>;
  remove_from_queue: Command<{ videoId: string }, boolean>;
  reorder_queue_video: Command<{ videoId: string; newIndex: number }, boolean>;
  skip_video: Command<None, VideoEntry | null>;
  clear_played_videos: Command<None, number>;
  set_watch_volume: Command<{ volume: number }, number>;
  toggle_watch_playback: Command<None, boolean>;
  get_music_overlay_url: Command<None, string>;
  init_music_state: Command<None, MusicQueueState>;
  get_music_state: Command<None, MusicQueueState>;
  get_music_history: Command<None, Song[]>;
  add_song_to_queue: Command<{ url: string; requestedBy: string }, Song>;
  remove_song_from_queue: Command<{ songId: string }, MusicQueueState>;
  reorder_queue: Command<{ songId: string; newIndex: number }, MusicQueueState>;
  clear_queue: Command<None, MusicQueueState>;
  skip_song: Command<None, MusicQueueState>;
  toggle_playback: Command<None, MusicQueueState>;
  set_music_volume: Command<{ volume: number }, MusicQueueState>;
  toggle_divede_mute: Command<None, MusicQueueState>;
  // Media and overlays: Spotify, its sign-in and playback
  get_spotify_state: Command<None, SpotifyState>;
  get_spotify_now_playing: Command<None, SpotifyNowPlaying>;
  get_spotify_queue: Command<None, SpotifyQueueItem[]>;
  spotify_play: Command<None, null>;
  spotify_pause: Command<None, null>;
  spotify_next: Command<None, null>;
  spotify_previous: Command<None, null>;
  get_spotify_auth_url: Command<{ clientId: string | null }, string>;
  spotify_exchange_code: Command<{ code: string; state: string }, SpotifyState>;
  spotify_connect: Command<None, SpotifyState>;
  is_spotify_configured: Command<None, boolean>;
  disconnect_spotify: Command<None, null>;
  is_spotify_connected: Command<None, boolean>;
  get_spotify_client_id: Command<None, string | null>;

  // Stream tools: projects and tasks, the task-list settings and the tasks overlay's address
  get_task_data: Command<None, TaskData>;
  create_project: Command<{ name: string; color: string; description: string | null }, Project>;
  delete_project: Command<{ projectId: string }, null>;
  archive_project: Command<{ projectId: string; archived: boolean }, Project>;
  reorder_projects: Command<{ projectIds: string[] }, null>;
  add_task_to_project: Command<{ projectId: string; title: string }, Task>;
  toggle_task: Command<{ projectId: string; taskId: string }, Task>;
  update_task: Command<{ projectId: string; taskId: string; title: string }, Task>;
  delete_task: Command<{ projectId: string; taskId: string }, null>;
  get_task_settings: Command<None, TaskListSettings>;
  save_task_settings: Command<{ settings: TaskListSettings }, null>;
  get_task_overlay_url: Command<None, string>;
  // Stream tools: the run-of-show timeline and its clock, each answering the state after it
  timeline_init: Command<None, TimelineState>;
  timeline_get_state: Command<None, TimelineState>;
  timeline_start: Command<None, TimelineState>;
  timeline_pause: Command<None, TimelineState>;
  timeline_reset: Command<None, TimelineState>;
  timeline_jump_to: Command<{ seconds: number }, TimelineState>;
  timeline_add_section: Command<NewSection, TimelineState>;
  timeline_update_section: Command<{ section: TimelineSection }, TimelineState>;
  timeline_remove_section: Command<{ sectionId: string }, TimelineState>;
  timeline_update_config: Command<{ config: TimelineConfig }, TimelineState>;
  timeline_set_theme: Command<{ theme: TimelineTheme }, TimelineState>;
  // Stream tools: the Timers screen's list, as the page sends it; the file may hold anything
  load_timers: Command<None, unknown>;
  save_timers: Command<{ timers: Timer[] }, null>;

  // Stream tools: mouse follow zoom
  get_scene_item_id: Command<{ sceneName: string; sourceName: string }, number>;
  get_scene_item_transform: Command<{ sceneName: string; sceneItemId: number }, SceneItemTransform>;
  start_mouse_tracking: Command<{ sceneName: string; sceneItemId: number; sourceWidth: number; sourceHeight: number }, null>;
  stop_mouse_tracking: Command<None, null>;
  get_mouse_tracker_settings: Command<None, MouseTrackerSettings>;
  save_mouse_tracker_settings: Command<{ settings: MouseTrackerSettings }, null>;
  get_mouse_tracker_url: Command<None, string>;

  // Stream tools: focus mode
  hide_other_apps: Command<None, null>;
  restore_all_apps: Command<None, null>;
  notify_focus_mode_closed: Command<None, null>;
  toggle_focus_mode: Command<None, boolean>;
  get_focus_mode_status: Command<None, boolean>;

  // The shell's extensions
  'plugin:updater|check': Command<None, OfferedUpdate | null>;
  'plugin:updater|download_and_install': Command<None, null>;
  'plugin:process|restart': Command<None, null>;
  /** The main window's first frame is out: the back end then reads the credential store. */
  'plugin:window|painted': Command<None, null>;
  'plugin:dialog|ask': Command<AskOptions, boolean>;
  /** The chosen folder, or null when the streamer cancels. */
  'plugin:dialog|open': Command<{ directory: true; title: string }, string | null>;
  'plugin:opener|open_url': Command<{ url: string }, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];

/** The arguments after the name: none for a command without page arguments, else its object. */
export type ArgList<K extends CommandName> = ArgsOf<K> extends undefined ? [] : [args: ArgsOf<K>];

/** A command call: the bridge's `invoke`, and what tests hand to code that takes one. */
export type Invoke = <K extends CommandName>(name: K, ...args: ArgList<K>) => Promise<ResultOf<K>>;
