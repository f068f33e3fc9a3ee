// The registry of every command the page can call: name, argument keys in parameter order, kind.
#include "app/registry.h"
#include "commands/app_info.h"
#include "commands/automations/hotkeys.h"
#include "commands/automations/reward_mappings.h"
#include "commands/automations/runner.h"
#include "commands/automations/store.h"
#include "commands/chat/popout.h"
#include "commands/chat/settings.h"
#include "commands/chat/store.h"
#include "commands/chat_commands/store.h"
#include "commands/chat_notifications/settings.h"
#include "commands/chess/game.h"
#include "commands/database.h"
#include "commands/mouse_tracker/follow.h"
#include "commands/mouse_tracker/server.h"
#include "commands/mouse_tracker/settings.h"
#include "commands/native_speech.h"
#include "commands/event_hooks/dispatch.h"
#include "commands/event_hooks/store.h"
#include "commands/hue/bridge.h"
#include "commands/hue/control.h"
#include "commands/hue/lights.h"
#include "commands/hue/scenes.h"
#include "commands/music/queue.h"
#include "commands/obs/activity.h"
#include "commands/obs/connection.h"
#include "commands/obs/filters.h"
#include "commands/obs/inputs.h"
#include "commands/obs/outputs.h"
#include "commands/obs/replay.h"
#include "commands/obs/scene_items.h"
#include "commands/obs/scenes.h"
#include "commands/obs/status.h"
#include "commands/overlay_server/server.h"
#include "commands/overlay_server/subtitle_state.h"
#include "commands/ptt/shortcut.h"
#include "commands/raid/auto_raid.h"
#include "commands/raid/candidates.h"
#include "commands/raid/history.h"
#include "commands/raid/lists.h"
#include "commands/raid/matching.h"
#include "commands/raid/raiding.h"
#include "commands/redemptions/configs.h"
#include "commands/redemptions/control.h"
#include "commands/redemptions/direct_switch.h"
#include "commands/redemptions/light_poll.h"
#include "commands/redemptions/light_stack.h"
#include "commands/redemptions/queue.h"
#include "commands/redemptions/scene_poll.h"
#include "commands/redemptions/tts_rewards.h"
#include "commands/settings/app_settings.h"
#include "commands/settings/system_access.h"
#include "commands/settings/timers.h"
#include "commands/settings.h"
#include "commands/settings/focus_hotkey.h"
#include "commands/spotify/credentials.h"
#include "commands/spotify/playback.h"
#include "commands/spotify/sign_in.h"
#include "commands/storage.h"
#include "commands/task_list/focus.h"
#include "commands/task_list/overlay.h"
#include "commands/task_list/projects.h"
#include "commands/timeline/commands.h"
#include "commands/tts/commands.h"
#include "commands/tts/queue.h"
#include "commands/twitch/session.h"
#include "commands/twitch/channel.h"

#include "commands/twitch/polls.h"
#include "commands/twitch/rewards.h"
#include "commands/twitch_chat/control.h"
#include "commands/twitch_chat/reader.h"
#include "commands/voice/phrases.h"
#include "commands/watch_together/queue.h"
#include "commands/watch_together/server.h"
#include "commands/whisper/capture.h"
#include "commands/whisper/catalogue.h"
#include "commands/whisper/dictation.h"
#include "commands/whisper/model_dir.h"
#include "commands/whisper/models.h"
#include "commands/whisper/settings.h"
#include "commands/whisper/subtitles.h"
#include "commands/whisper/voice_commands.h"
#include "commands/wordle/boards.h"
#include "commands/wordle/game.h"
#include "commands/youtube_chat/live.h"
#include "commands/youtube_chat/settings.h"

namespace app {

void registerCommands(Registry& r) {
  // Application shell and settings
  r.sync<&app_info::get_app_version>("get_app_version", {});
  r.sync<&app_info::greet>("greet", {"name"});
  r.sync<&app_info::get_set_aside_files>("get_set_aside_files", {});
  r.async<&database::get_action_history>("get_action_history", {"limit"});
  r.async<&database::save_voice_command>("save_voice_command", {"command"});

  // Application settings file, timers file, start at login and opening links
  r.sync<&settings::get_app_settings>("get_app_settings", {});
  r.sync<&settings::save_app_settings>("save_app_settings", {"settings"});
  r.sync<&settings::load_timers>("load_timers", {});
  r.sync<&settings::save_timers>("save_timers", {"timers"});
  r.sync<&settings::set_launch_at_login>("set_launch_at_login", {"enabled"});
  r.sync<&settings::open_url>("open_url", {"url"});

  // Settings file and home data folder
  r.sync<&settings::get_saved_settings>("get_saved_settings", {});
  r.sync<&settings::get_smart_home_chaos_mode_setting>("get_smart_home_chaos_mode_setting", {});
  r.async<&settings::set_smart_home_chaos_mode_setting>("set_smart_home_chaos_mode_setting", {"enabled"});
  r.sync<&settings::get_scene_switch_chaos_mode_setting>("get_scene_switch_chaos_mode_setting", {});
  r.async<&settings::set_scene_switch_chaos_mode_setting>("set_scene_switch_chaos_mode_setting", {"enabled"});
  r.async<&storage::get_saved_obs_config>("get_saved_obs_config", {});

  // Focus-mode hotkey
  r.sync<&settings::get_focus_mode_hotkey>("get_focus_mode_hotkey", {});
  r.async<&settings::set_focus_mode_hotkey>("set_focus_mode_hotkey", {"hotkey"});

  // Twitch sign-in and session: broadcaster and bot account
  r.async<&twitch::connect_twitch>("connect_twitch", {});
  r.async<&twitch::restore_twitch>("restore_twitch", {});
  r.async<&twitch::disconnect_twitch>("disconnect_twitch", {});
  r.async<&twitch::get_twitch_status>("get_twitch_status", {});
  r.async<&twitch::connect_twitch_bot>("connect_twitch_bot", {});
  r.async<&twitch::restore_twitch_bot>("restore_twitch_bot", {});
  r.async<&twitch::disconnect_twitch_bot>("disconnect_twitch_bot", {});
  r.async<&twitch::get_twitch_bot_status>("get_twitch_bot_status", {});

  // OBS control: connection, request log, scenes and scene items
  r.async<&obs::connect_obs>("connect_obs", {"config"});
  r.async<&obs::disconnect_obs>("disconnect_obs", {});
  r.async<&obs::get_obs_diagnostics>("get_obs_diagnostics", {});
  r.async<&obs::get_scenes>("get_scenes", {});
  r.async<&obs::switch_scene>("switch_scene", {"sceneName"});
  r.async<&obs::get_scene_collections>("get_scene_collections", {});
  r.async<&obs::get_scene_item_id>("get_scene_item_id", {"sceneName", "sourceName"});
  r.async<&obs::get_scene_items>("get_scene_items", {"sceneName"});
  r.async<&obs::get_scene_item_transform>("get_scene_item_transform", {"sceneName", "sceneItemId"});
  r.async<&obs::set_scene_item_transform>(
      "set_scene_item_transform", {"sceneName", "sceneItemId", "positionX", "positionY", "scaleX", "scaleY", "boundsType",
                                   "cropLeft", "cropRight", "cropTop", "cropBottom", "boundsWidth", "boundsHeight"});
  r.async<&obs::get_source_screenshot>("get_source_screenshot", {"sourceName"});
  r.async<&obs::restart_display_capture>("restart_display_capture", {});

  // OBS control: inputs, audio levels and status, filters, streaming, recording, outputs, replay buffer
  r.async<&obs::get_inputs>("get_inputs", {});
  r.async<&obs::get_input_mute>("get_input_mute", {"inputName"});
  r.async<&obs::set_input_mute>("set_input_mute", {"inputName", "muted"});
  r.async<&obs::toggle_mute>("toggle_mute", {"inputName"});
  r.async<&obs::get_input_volume>("get_input_volume", {"inputName"});
  r.async<&obs::set_input_volume>("set_input_volume", {"inputName", "volume"});
  r.async<&obs::set_input_volume_db>("set_input_volume_db", {"inputName", "volumeDb"});
  r.async<&obs::get_audio_levels>("get_audio_levels", {});
  r.async<&obs::get_obs_status>("get_obs_status", {});
  r.async<&obs::get_source_filters>("get_source_filters", {"sourceName"});
  r.async<&obs::set_source_filter_enabled>("set_source_filter_enabled", {"sourceName", "filterName", "enabled"});
  r.async<&obs::toggle_divede>("toggle_divede", {});
  r.async<&obs::toggle_recording>("toggle_recording", {});
  r.async<&obs::get_divede_status>("get_divede_status", {});
  r.async<&obs::get_outputs>("get_outputs", {});
  r.async<&obs::get_output_settings>("get_output_settings", {});
  r.async<&obs::start_replay_buffer>("start_replay_buffer", {});
  r.async<&obs::stop_replay_buffer>("stop_replay_buffer", {});
  r.async<&obs::toggle_replay_buffer>("toggle_replay_buffer", {});
  r.async<&obs::get_replay_buffer_status>("get_replay_buffer_status", {});
  r.async<&obs::save_replay_buffer>("save_replay_buffer", {});

  // Twitch channel: channel information and delay, stream information, categories and clips
  r.async<&twitch::get_channel_info>("get_channel_info", {});
  r.async<&twitch::update_channel_info>("update_channel_info", {"title", "gameId", "tags"});
  r.async<&twitch::get_divede_delay>("get_divede_delay", {});
  r.async<&twitch::set_divede_delay>("set_divede_delay", {"delaySeconds"});
  r.async<&twitch::get_divede_info>("get_divede_info", {});
  r.async<&twitch::search_categories>("search_categories", {"query"});
  r.async<&twitch::create_twitch_clip>("create_twitch_clip", {});

  // Custom rewards, redemptions, polls and predictions
  r.async<&twitch::get_custom_rewards>("get_custom_rewards", {});
  r.async<&twitch::create_custom_reward>("create_custom_reward", {"request"});
  r.async<&twitch::update_custom_reward>("update_custom_reward", {"request"});
  r.async<&twitch::delete_custom_reward>("delete_custom_reward", {"rewardId"});
  r.async<&twitch::get_redemptions>("get_redemptions", {});
  r.async<&twitch::update_redemption_status>("update_redemption_status", {"rewardId", "redemptionId", "status"});
  r.async<&twitch::get_polls>("get_polls", {});
  r.async<&twitch::create_poll>("create_poll", {"request"});
  r.async<&twitch::end_poll>("end_poll", {"pollId", "showResults"});
  r.async<&twitch::get_predictions>("get_predictions", {});
  r.async<&twitch::create_prediction>("create_prediction", {"request"});
  r.async<&twitch::resolve_prediction>("resolve_prediction", {"predictionId", "status", "winningOutcomeId"});

  // Channel-point redemptions: reward configurations, the scene-switch queue and its master scene,
  // the light-scene stack, and the polling rounds of both
  r.async<&twitch::get_scene_switch_configs>("get_scene_switch_configs", {});
  r.async<&twitch::register_scene_switch_reward>("register_scene_switch_reward", {"config"});
  r.async<&twitch::get_smart_home_configs>("get_smart_home_configs", {});
  r.async<&twitch::register_smart_home_reward>("register_smart_home_reward", {"config"});
  r.async<&twitch::get_scene_switch_queue_status>("get_scene_switch_queue_status", {});
  r.async<&twitch::set_master_obs_scene>("set_master_obs_scene", {"sceneName"});
  r.async<&twitch::process_scene_switch_redemption>("process_scene_switch_redemption",
                                                    {"redemptionId", "rewardId", "userInput"});
  r.async<&twitch::approve_scene_switch>("approve_scene_switch", {"queueId"});
  r.async<&twitch::reject_scene_switch>("reject_scene_switch", {"queueId"});
  r.async<&twitch::skip_scene_switch>("skip_scene_switch", {});
  r.async<&twitch::clear_scene_switch_queue>("clear_scene_switch_queue", {});
  r.async<&twitch::poll_scene_switch_redemptions>("poll_scene_switch_redemptions", {});
  r.async<&twitch::process_smart_home_redemption>("process_smart_home_redemption",
                                                  {"redemptionId", "rewardId", "userName", "userInput"});
  r.async<&twitch::get_smart_home_queue_status>("get_smart_home_queue_status", {});
  r.async<&twitch::set_master_hue_scene>("set_master_hue_scene", {"sceneId", "groupId"});
  r.async<&twitch::clear_smart_home_queue>("clear_smart_home_queue", {});
  r.async<&twitch::poll_smart_home_redemptions>("poll_smart_home_redemptions", {});
  // EventSub and the background polling loop
  r.async<&twitch::start_eventsub>("start_eventsub", {});
  r.async<&twitch::is_eventsub_connected>("is_eventsub_connected", {});
  r.async<&twitch::start_background_redemption_polling>("start_background_redemption_polling", {});
  r.async<&twitch::stop_background_redemption_polling>("stop_background_redemption_polling", {});
  r.sync<&twitch::is_background_polling_active>("is_background_polling_active", {});

  // Hue bridge: discovery, pairing, lights, rooms and scenes
  r.async<&hue::hue_discover_bridges>("hue_discover_bridges", {});
  r.async<&hue::hue_link_bridge>("hue_link_bridge", {"bridgeIp"});
  r.async<&hue::hue_set_credentials>("hue_set_credentials", {"bridgeIp", "username"});
  r.async<&hue::hue_restore>("hue_restore", {});
  r.async<&hue::hue_disconnect>("hue_disconnect", {});
  r.async<&hue::get_hue_status>("get_hue_status", {});
  r.async<&hue::hue_get_lights>("hue_get_lights", {});
  r.async<&hue::hue_get_rooms>("hue_get_rooms", {});
  r.async<&hue::hue_toggle_light>("hue_toggle_light", {"lightId", "on"});
  r.async<&hue::hue_set_brightness>("hue_set_brightness", {"lightId", "brightness"});
  r.async<&hue::hue_set_color>("hue_set_color", {"lightId", "hueDegrees", "saturation"});
  r.async<&hue::hue_toggle_room>("hue_toggle_room", {"roomId", "on"});
  r.async<&hue::hue_set_room_brightness>("hue_set_room_brightness", {"roomId", "brightness"});
  r.async<&hue::hue_get_scenes>("hue_get_scenes", {});
  r.async<&hue::hue_activate_scene>("hue_activate_scene", {"sceneId", "groupId"});

  // Speech settings, the model catalogue and the model folder
  r.sync<&whisper::get_whisper_settings>("get_whisper_settings", {});
  r.sync<&whisper::save_whisper_settings>("save_whisper_settings", {"settings"});
  r.sync<&whisper::get_compute_backend>("get_compute_backend", {});
  r.sync<&whisper::get_downloaded_models>("get_downloaded_models", {});
  r.sync<&whisper::get_model_cache_base_path>("get_model_cache_base_path", {});
  r.sync<&whisper::get_whisper_model_dir>("get_whisper_model_dir", {});
  r.sync<&whisper::set_whisper_model_dir>("set_whisper_model_dir", {"path"});
  r.sync<&whisper::delete_model>("delete_model", {"modelSize"});
  r.sync<&whisper::reveal_model_cache_in_explorer>("reveal_model_cache_in_explorer", {});
  r.async<&whisper::move_whisper_models>("move_whisper_models", {"from", "to"});
  r.sync<&whisper::get_download_progress>("get_download_progress", {"modelId"});

  // Speech model download and loading, file transcription and the microphone's name
  r.async<&whisper::download_model>("download_model", {"modelSize"});
  r.async<&whisper::get_download_status>("get_download_status", {});
  r.async<&whisper::load_whisper_model>("load_whisper_model", {"modelSize"});
  r.async<&whisper::unload_whisper_model>("unload_whisper_model", {});
  r.async<&whisper::set_whisper_app_handle>("set_whisper_app_handle", {});
  r.async<&whisper::get_whisper_status>("get_whisper_status", {});
  r.async<&whisper::transcribe_audio_file>("transcribe_audio_file", {"filePath"});
  r.async<&whisper::get_default_mic_name>("get_default_mic_name", {});

  // Push-to-talk: a key chord or a mouse button
  r.sync<&ptt::register_ptt_shortcut>("register_ptt_shortcut", {"hotkey"});
  r.sync<&ptt::unregister_ptt_shortcut>("unregister_ptt_shortcut", {});
  r.sync<&ptt::is_ptt_registered>("is_ptt_registered", {});

  // Dictation: the hotkey and the record button
  r.async<&whisper::register_dictation_hotkey>("register_dictation_hotkey", {"hotkey"});
  r.async<&whisper::unregister_dictation_hotkey>("unregister_dictation_hotkey", {"hotkey"});
  r.async<&whisper::start_dictation_recording>("start_dictation_recording", {});
  r.async<&whisper::stop_dictation_recording>("stop_dictation_recording", {});

  // Voice commands: the streamer's own after the wake word, the built-in phrases, the speech helper
  r.async<&whisper::get_whisper_voice_commands>("get_whisper_voice_commands", {});
  r.async<&whisper::save_whisper_voice_commands>("save_whisper_voice_commands", {"commands"});
  r.sync<&voice::start_listening>("start_listening", {});
  r.sync<&voice::stop_listening>("stop_listening", {});
  r.sync<&voice::get_voice_status>("get_voice_status", {});
  r.sync<&voice::set_voice_enabled>("set_voice_enabled", {"enabled"});
  r.sync<&voice::get_voice_commands>("get_voice_commands", {});
  r.sync<&voice::process_voice_command>("process_voice_command", {"transcript"});
  r.async<&voice::execute_voice_action>("execute_voice_action", {"action"});
  r.async<&native_speech::native_speech_init>("native_speech_init", {});
  r.sync<&native_speech::native_speech_start>("native_speech_start", {});
  r.sync<&native_speech::native_speech_stop>("native_speech_stop", {});
  r.sync<&native_speech::native_speech_status>("native_speech_status", {});

  // Text-to-speech: reward configurations, their polling round, the queue, speech, settings,
  // statistics and history
  r.async<&twitch::register_tts_reward>("register_tts_reward", {"config"});
  r.async<&twitch::get_tts_reward_configs>("get_tts_reward_configs", {});
  r.async<&twitch::delete_tts_reward_config>("delete_tts_reward_config", {"rewardId"});
  r.async<&twitch::poll_tts_redemptions>("poll_tts_redemptions", {});
  r.async<&tts::command::tts_enqueue_redemption>("tts_enqueue_redemption", {"redemption"});
  r.async<&tts::command::tts_process_next>("tts_process_next", {});
  r.sync<&tts::tts_get_queue>("tts_get_queue", {});
  r.async<&tts::command::tts_remove_from_queue>("tts_remove_from_queue", {"id"});
  r.async<&tts::command::tts_clear_queue>("tts_clear_queue", {});
  r.async<&tts::command::tts_speak>("tts_speak", {"text"});
  r.async<&tts::command::tts_get_settings>("tts_get_settings", {});
  r.async<&tts::command::tts_save_settings>("tts_save_settings", {"settings"});
  r.async<&tts::command::tts_get_stats>("tts_get_stats", {});
  r.async<&tts::command::tts_reset_stats>("tts_reset_stats", {});
  r.async<&tts::command::tts_get_history>("tts_get_history", {});

  // Live subtitles and the subtitle overlay's look
  r.async<&whisper::start_subtitle_mode>("start_subtitle_mode", {});
  r.async<&whisper::set_subtitle_model>("set_subtitle_model", {"modelSize"});
  r.async<&whisper::stop_subtitle_mode>("stop_subtitle_mode", {});
  r.sync<&whisper::is_subtitle_mode_active>("is_subtitle_mode_active", {});
  r.sync<&overlay_server::set_subtitle_style>("set_subtitle_style", {"style"});
  r.sync<&overlay_server::set_subtitle_background>("set_subtitle_background", {"enabled", "opacity", "color"});

  // Chat: the store of both platforms' lines, its display settings, the pop-out and the floating
  // notifications
  r.sync<&chat::get_chat_messages>("get_chat_messages", {"limit"});
  r.sync<&chat::clear_chat_messages>("clear_chat_messages", {});
  r.async<&chat::get_chat_settings>("get_chat_settings", {});
  r.async<&chat::save_chat_settings>("save_chat_settings", {"settings"});
  r.sync<&chat::get_chat_overlay_data>("get_chat_overlay_data", {});
  r.sync<&chat::open_chat_popout>("open_chat_popout", {});
  r.async<&twitch_chat::connect_twitch_chat>("connect_twitch_chat", {});
  r.async<&twitch_chat::get_chat_status>("get_chat_status", {});
  r.async<&twitch_chat::get_chat_bot_status>("get_chat_bot_status", {});
  r.async<&twitch_chat::disconnect_twitch_chat>("disconnect_twitch_chat", {});
  r.async<&twitch_chat::set_chat_app_handle>("set_chat_app_handle", {});
  r.async<&twitch_chat::reconnect_chat_sender_with_bot>("reconnect_chat_sender_with_bot", {});
  r.async<&chat_notifications::toggle_chat_notifications>("toggle_chat_notifications", {"enabled"});
  r.async<&chat_notifications::get_chat_notification_settings>("get_chat_notification_settings", {});
  r.async<&chat_notifications::save_chat_notification_settings>("save_chat_notification_settings", {"settings"});

  // The overlay server's addresses for OBS; all but the music player's start the server first
  r.sync<&overlay_server::get_overlay_server_url>("get_overlay_server_url", {});
  r.sync<&overlay_server::get_task_overlay_url>("get_task_overlay_url", {});
  r.sync<&overlay_server::get_chat_overlay_url>("get_chat_overlay_url", {});
  r.sync<&overlay_server::get_music_overlay_url>("get_music_overlay_url", {});

  // The song-request queue; every command runs off the event loop
  r.async<&music::init_music_state>("init_music_state", {});
  r.async<&music::get_music_state>("get_music_state", {});
  r.async<&music::get_music_history>("get_music_history", {});
  r.async<&music::add_song_to_queue>("add_song_to_queue", {"url", "requestedBy"});
  r.async<&music::remove_song_from_queue>("remove_song_from_queue", {"songId"});
  r.async<&music::reorder_queue>("reorder_queue", {"songId", "newIndex"});
  r.async<&music::clear_queue>("clear_queue", {});
  r.async<&music::skip_song>("skip_song", {});
  r.async<&music::toggle_playback>("toggle_playback", {});
  r.async<&music::set_music_volume>("set_music_volume", {"volume"});
  r.async<&music::toggle_divede_mute>("toggle_divede_mute", {});
  r.async<&music::update_playback_position>("update_playback_position", {"position"});
  r.async<&music::get_music_settings>("get_music_settings", {});
  r.async<&music::save_music_settings>("save_music_settings", {"settings"});

  // Spotify: the sign-in and its tokens (their file read and written off the event loop), and
  // playback through the Web API
  r.async<&spotify::get_spotify_auth_url>("get_spotify_auth_url", {"clientId"});
  r.async<&spotify::spotify_exchange_code>("spotify_exchange_code", {"code", "state"});
  r.async<&spotify::spotify_connect>("spotify_connect", {});
  r.sync<&spotify::is_spotify_configured>("is_spotify_configured", {});
  r.async<&spotify::disconnect_spotify>("disconnect_spotify", {});
  r.async<&spotify::is_spotify_connected>("is_spotify_connected", {});
  r.async<&spotify::get_spotify_client_id>("get_spotify_client_id", {});
  r.async<&spotify::get_spotify_state>("get_spotify_state", {});
  r.async<&spotify::get_spotify_now_playing>("get_spotify_now_playing", {});
  r.async<&spotify::get_spotify_queue>("get_spotify_queue", {});
  r.async<&spotify::spotify_play>("spotify_play", {});
  r.async<&spotify::spotify_pause>("spotify_pause", {});
  r.async<&spotify::spotify_next>("spotify_next", {});
  r.async<&spotify::spotify_previous>("spotify_previous", {});

  // Custom chat commands
  r.async<&chat_commands::get_chat_commands>("get_chat_commands", {});
  r.async<&chat_commands::add_chat_command>("add_chat_command",
                                            {"trigger", "response", "description", "cooldownSeconds",
                                             "userCooldownSeconds"});
  r.async<&chat_commands::update_chat_command>("update_chat_command",
                                               {"id", "trigger", "response", "description", "cooldownSeconds",
                                                "userCooldownSeconds", "enabled"});
  r.async<&chat_commands::delete_chat_command>("delete_chat_command", {"id"});

  // YouTube live chat: its settings, finding the live broadcast, the connection and its status
  r.async<&youtube_chat::set_youtube_app_handle>("set_youtube_app_handle", {});
  r.async<&youtube_chat::get_youtube_settings>("get_youtube_settings", {});
  r.async<&youtube_chat::save_youtube_settings_cmd>("save_youtube_settings_cmd", {"settings"});
  r.async<&youtube_chat::detect_youtube_live_divede>("detect_youtube_live_divede", {"apiKey", "channelId"});
  r.async<&youtube_chat::connect_youtube_chat>("connect_youtube_chat", {});
  r.async<&youtube_chat::disconnect_youtube_chat>("disconnect_youtube_chat", {});
  r.async<&youtube_chat::get_youtube_chat_status>("get_youtube_chat_status", {});

  // Chess played by chat: the game, its settings, typed moves and the channel-point undo and flip
  r.sync<&chess::start_chess_game>("start_chess_game", {});
  r.sync<&chess::end_chess_game>("end_chess_game", {});
  r.sync<&chess::get_chess_state>("get_chess_state", {});
  r.sync<&chess::get_chess_settings>("get_chess_settings", {});
  r.async<&chess::save_chess_settings>("save_chess_settings", {"settings"});
  r.sync<&chess::undo_chess_move>("undo_chess_move", {"userName"});
  r.async<&chess::flip_chess_board>("flip_chess_board", {"userName"});
  r.sync<&chess::submit_chess_move>("submit_chess_move", {"moveNotation", "userName"});

  // Word Rush: the game, its settings and the winners' and losers' boards
  r.sync<&wordle::start_wordle_game>("start_wordle_game", {});
  r.async<&twitch_chat::start_wordle_game_with_announcement>("start_wordle_game_with_announcement", {});
  r.sync<&wordle::submit_wordle_guess>("submit_wordle_guess", {"word", "userName"});
  r.sync<&wordle::reveal_wordle_letter>("reveal_wordle_letter", {"userName"});
  r.sync<&wordle::end_wordle_game>("end_wordle_game", {});
  r.sync<&wordle::get_wordle_state>("get_wordle_state", {});
  r.sync<&wordle::get_wordle_settings>("get_wordle_settings", {});
  r.sync<&wordle::save_wordle_settings>("save_wordle_settings", {"settings"});
  r.async<&wordle::get_leaderboard>("get_leaderboard", {});
  r.async<&wordle::get_loser_board>("get_loser_board", {});

  // Automations and event hooks: their files, read and written off the event loop, the runner and
  // the hooks' test
  r.async<&automations::get_automations>("get_automations", {});
  r.async<&automations::save_automation>("save_automation", {"automation"});
  r.async<&automations::delete_automation>("delete_automation", {"automationId"});
  r.async<&automations::toggle_automation>("toggle_automation", {"automationId", "enabled"});
  r.async<&automations::run_automation>("run_automation", {"automationId"});
  r.sync<&automations::register_automation_shortcut>("register_automation_shortcut", {"automationId", "hotkey"});
  r.sync<&automations::unregister_automation_shortcut_internal>("unregister_automation_shortcut", {"automationId"});
  r.async<&automations::sync_automation_shortcuts>("sync_automation_shortcuts", {});
  r.async<&automations::save_automation_reward_mapping>("save_automation_reward_mapping", {"rewardId", "automationId"});
  r.async<&event_hooks::get_event_hooks>("get_event_hooks", {});
  r.async<&event_hooks::save_event_hook>("save_event_hook", {"hook"});
  r.async<&event_hooks::delete_event_hook>("delete_event_hook", {"hookId"});
  r.async<&event_hooks::toggle_event_hook>("toggle_event_hook", {"hookId", "enabled"});
  r.async<&event_hooks::test_event_hook>("test_event_hook", {"hookId"});

  // Raids: the history, the starred and excluded channels, the matching preferences (their files
  // read and written off the event loop) and the target search
  r.async<&raid::record_raid>("record_raid", {"userId", "displayName", "profileImageUrl", "viewerCount", "raidType"});
  r.async<&raid::get_raid_history>("get_raid_history", {});
  r.async<&raid::get_raid_preferences>("get_raid_preferences", {});
  r.async<&raid::star_streamer>("star_streamer", {"entry"});
  r.async<&raid::unstar_streamer>("unstar_streamer", {"userId"});
  r.async<&raid::exclude_streamer>("exclude_streamer", {"entry"});
  r.async<&raid::unexclude_streamer>("unexclude_streamer", {"userId"});
  r.async<&raid::get_matching_preferences>("get_matching_preferences", {});
  r.async<&raid::save_matching_prefs>("save_matching_prefs", {"prefs"});
  r.async<&raid::get_followed_streams>("get_followed_streams", {});
  r.async<&raid::get_raid_candidates>("get_raid_candidates", {});
  r.async<&raid::start_raid>("start_raid", {"toBroadcasterId"});
  r.async<&raid::cancel_raid>("cancel_raid", {});
  r.async<&raid::get_auto_raid_config>("get_auto_raid_config", {});
  r.async<&raid::save_auto_raid_config>("save_auto_raid_config", {"config"});
  r.async<&raid::start_auto_raid_scheduler>("start_auto_raid_scheduler", {});
  r.sync<&raid::stop_auto_raid_scheduler>("stop_auto_raid_scheduler", {});
  r.sync<&raid::is_auto_raid_running>("is_auto_raid_running", {});
  r.async<&raid::get_auto_raid_status>("get_auto_raid_status", {});
  // Task list: projects and their tasks, the quick tasks, and the settings of the screen and the
  // tasks overlay
  r.async<&task_list::get_task_data>("get_task_data", {});
  r.async<&task_list::create_project>("create_project", {"name", "color", "description"});
  r.async<&task_list::delete_project>("delete_project", {"projectId"});
  r.async<&task_list::update_project>("update_project", {"projectId", "name", "description", "color"});
  r.async<&task_list::archive_project>("archive_project", {"projectId", "archived"});
  r.async<&task_list::reorder_projects>("reorder_projects", {"projectIds"});
  r.async<&task_list::add_task_to_project>("add_task_to_project", {"projectId", "title"});
  r.async<&task_list::add_quick_task>("add_quick_task", {"title"});
  r.async<&task_list::toggle_task>("toggle_task", {"projectId", "taskId"});
  r.async<&task_list::update_task>("update_task", {"projectId", "taskId", "title"});
  r.async<&task_list::delete_task>("delete_task", {"projectId", "taskId"});
  r.async<&task_list::reorder_tasks>("reorder_tasks", {"projectId", "taskIds"});
  r.async<&task_list::get_task_settings>("get_task_settings", {});
  r.async<&task_list::save_task_settings>("save_task_settings", {"settings"});
  r.async<&task_list::read_task_overlay_data>("get_task_overlay_data", {});
  r.async<&task_list::hide_other_apps>("hide_other_apps", {});
  r.async<&task_list::restore_all_apps>("restore_all_apps", {});
  r.sync<&task_list::notify_focus_mode_closed>("notify_focus_mode_closed", {});
  r.async<&task_list::toggle_focus_mode>("toggle_focus_mode", {});
  r.sync<&task_list::get_focus_mode_status>("get_focus_mode_status", {});

  // Run-of-show timeline: the plan's sections, theme and switches, and its clock
  r.async<&timeline::command::timeline_add_section>("timeline_add_section",
                                                    {"key", "subkey", "startMinutes", "durationMinutes", "color"});
  r.async<&timeline::command::timeline_update_section>("timeline_update_section", {"section"});
  r.async<&timeline::command::timeline_remove_section>("timeline_remove_section", {"sectionId"});
  r.async<&timeline::command::timeline_update_config>("timeline_update_config", {"config"});
  r.async<&timeline::command::timeline_set_theme>("timeline_set_theme", {"theme"});
  r.async<&timeline::command::timeline_init>("timeline_init", {});
  r.sync<&timeline::command::timeline_get_state>("timeline_get_state", {});
  r.async<&timeline::command::timeline_start>("timeline_start", {});
  r.async<&timeline::command::timeline_pause>("timeline_pause", {});
  r.async<&timeline::command::timeline_reset>("timeline_reset", {});
  r.async<&timeline::command::timeline_jump_to>("timeline_jump_to", {"seconds"});

  // Mouse follow zoom: tracking, its settings and the cursor server's address
  r.async<&mouse_tracker::start_mouse_tracking>("start_mouse_tracking",
                                                {"sceneName", "sceneItemId", "sourceWidth", "sourceHeight"});
  r.async<&mouse_tracker::stop_mouse_tracking>("stop_mouse_tracking", {});
  r.sync<&mouse_tracker::is_mouse_tracking_active>("is_mouse_tracking_active", {});
  r.async<&mouse_tracker::get_mouse_tracker_settings>("get_mouse_tracker_settings", {});
  r.async<&mouse_tracker::save_mouse_tracker_settings>("save_mouse_tracker_settings", {"settings"});
  r.sync<&mouse_tracker::get_mouse_tracker_url>("get_mouse_tracker_url", {});

  // Watch together: the shared video queue, its settings (the file's work off the event loop) and
  // the watch server's address, which starts the server
  r.async<&watch_together::add_to_queue>("add_to_queue", {"url", "submittedBy", "autoApprove"});
  r.async<&watch_together::approve_video>("approve_video", {"videoId"});
  r.async<&watch_together::remove_from_queue>("remove_from_queue", {"videoId"});
  r.async<&watch_together::reorder_queue_video>("reorder_queue_video", {"videoId", "newIndex"});
  r.async<&watch_together::skip_video>("skip_video", {});
  r.async<&watch_together::clear_played_videos>("clear_played_videos", {});
  r.async<&watch_together::set_watch_volume>("set_watch_volume", {"volume"});
  r.async<&watch_together::toggle_watch_playback>("toggle_watch_playback", {});
  r.async<&watch_together::get_watch_queue>("get_watch_queue", {});
  r.async<&watch_together::get_watch_settings>("get_watch_settings", {});
  r.async<&watch_together::save_watch_settings>("save_watch_settings", {"settings"});
  r.sync<&watch_together::get_watch_overlay_url>("get_watch_overlay_url", {});
}

}  // namespace app
