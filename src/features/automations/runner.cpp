/*
 * Loads the saved automations, picks one and awaits its steps in order. run_automation reduces the
 * shared state to Outlets and passes on to run_automation_on, which calls execute_step for each
 * step. From there scene, source and filter actions go through run_obs, plain OBS requests through
 * obs_request, and light actions to the hue functions. Timed mute and light steps give
 * revert_later a closure holding its own copies, since it runs after the step has returned. Errors
 * travel back as results and stop the run at the first one.
 */
#include "features/automations/runner.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

#include "features/automations/store.h"
#include "features/hue/control.h"
#include "peers/obs/state.h"
#include "features/obs/actions.h"
#include "features/twitch_chat/send.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace automations {
namespace {

auto logger() { return core::log("automations"); }

const char* on_off(bool on) { return on ? "on" : "off"; }

using obs::required;

// A step's OBS action, with the step's texts: a toggled source checks its scene first, and a timed
// scene switch that cannot read the scene on air fails.
QCoro::Task<core::Result<>> run_obs(obs::Session& session, obs::ActionKind kind, const StepConfig& config) {
  // An unset enabled means true, so a toggle step without it switches the source or filter on. The
  // duration travels inside the action; revert_later is not involved for these kinds.
  auto running = obs::run_action(session,
                                 obs::Action{.kind = kind,
                                             .scene_name = config.scene_name,
                                             .source_name = config.source_name,
                                             .filter_name = config.filter_name,
                                             .enabled = config.enabled.value_or(true),
                                             .duration_seconds = config.duration_seconds},
                                 obs::ActionWording{});
  co_return co_await std::move(running);
}

// Sends a request whose answer only has to arrive: OBS refusing it is not the step's failure.
QCoro::Task<core::Result<>> obs_request(obs::Session& session, std::string type,
                                        std::optional<core::json::Json> data = std::nullopt) {
  auto sending = obs::run_action(
      session,
      obs::Action{.kind = obs::ActionKind::Request, .request_type = std::move(type), .request_data = std::move(data)},
      obs::ActionWording{});
  co_return co_await std::move(sending);
}

// A detached task that sleeps `seconds` on the clock, then runs `revert` once.
template <class Revert>
void revert_later(std::uint32_t seconds, Revert revert, const char* what) {
  // The closure is moved into the task's frame as a parameter, which keeps its captures alive
  // through the sleep and the revert. Nobody awaits this task for a result, so each revert logs
  // its own success or failure.
  core::spawn(
      [](std::uint32_t seconds, Revert revert) -> QCoro::Task<> {
        // A duration of 0 is still a duration: the sleep is skipped and the revert follows
        // straight away.
        if (seconds > 0) {
          auto pause = core::clock().sleep(std::chrono::seconds(seconds));
          co_await std::move(pause);
        }
        auto reverting = revert();
        co_await std::move(reverting);
      }(seconds, std::move(revert)),
      what);
}

core::json::Json input_name_data(const std::string& input) { return core::json::Json{{"inputName", input}}; }

// Takes the session as a shared pointer, unlike the other OBS helpers, because the revert must
// keep it alive after the step and even the run have ended.
QCoro::Task<core::Result<>> toggle_mute(std::shared_ptr<obs::Session> session, const StepConfig& config) {
  auto input = required(config.input_name, "No input name configured");
  if (!input) co_return core::fail(std::move(input.error()));
  auto toggling = obs_request(*session, "ToggleInputMute", input_name_data(*input));
  if (auto done = co_await std::move(toggling); !done) co_return done;
  logger()->info("[Automations] Toggled mute for {}", *input);
  if (config.duration_seconds) {
    // The revert is a second toggle, not a return to a remembered state: it flips whatever the
    // input's mute is at that moment. With a duration of 10, the input is toggled now and again 10
    // seconds later.
    revert_later(
        *config.duration_seconds,
        [session, input = *input]() -> QCoro::Task<> {
          auto toggling = obs_request(*session, "ToggleInputMute", input_name_data(input));
          if (auto back = co_await std::move(toggling); back) logger()->info("Reverted mute for '{}'", input);
          else logger()->error("Failed to revert mute: {}", back.error());
        },
        "mute revert");
  }
  co_return core::Result<>{};
}

// The light as it was before a timed change; a failed read only means no revert.
QCoro::Task<std::optional<hue::Light>> light_before(const std::string& light_id, const StepConfig& config) {
  // Without a duration there is nothing to undo, so the light is not queried at all.
  if (!config.duration_seconds) co_return std::nullopt;
  auto reading = hue::get_light_state_direct(light_id);
  auto light = co_await std::move(reading);
  if (!light) {
    logger()->debug("[Automations] Light {} not read, no revert: {}", light_id, light.error());
    co_return std::nullopt;
  }
  co_return std::move(*light);
}

QCoro::Task<core::Result<>> set_light_color(const StepConfig& config) {
  auto light_id = required(config.light_id, "No light ID configured");
  if (!light_id) co_return core::fail(std::move(light_id.error()));
  // An unset hue means 0 degrees and an unset saturation 100 percent.
  const std::uint16_t hue = config.hue.value_or(0);
  const std::uint8_t saturation = config.saturation.value_or(100);
  // The read has to finish before the colour is set; otherwise the revert would restore the new
  // colour instead of the old one.
  auto reading = light_before(*light_id, config);
  auto before = co_await std::move(reading);
  auto setting = hue::set_color_direct(*light_id, hue, saturation);
  // A failed change returns here, before any revert is scheduled.
  if (auto set = co_await std::move(setting); !set) co_return set;
  logger()->info("[Automations] Set light {} color to hue={}, sat={}", *light_id, hue, saturation);
  // A value in before implies that the duration is set, since light_before returns nothing without
  // one. That makes the dereference below valid.
  if (before) {
    revert_later(
        *config.duration_seconds,
        [light_id = *light_id, hue = before->hue, saturation = before->saturation]() -> QCoro::Task<> {
          // The light's state is in the bridge's scale while the setter takes degrees and percent,
          // so both values are converted first.
          auto setting =
              hue::set_color_direct(light_id, hue_degrees_from_bridge(hue), saturation_percent_from_bridge(saturation));
          if (auto back = co_await std::move(setting); back) logger()->info("Reverted light {} color", light_id);
          else logger()->error("Failed to revert light color: {}", back.error());
        },
        "light colour revert");
  }
  co_return core::Result<>{};
}

// Needs no earlier reading: the revert sets the opposite of what this step set, whatever the light
// was before. With enabled false and a duration of 30, the light goes off and is switched on 30
// seconds later, even if it was already off at the start.
QCoro::Task<core::Result<>> toggle_light(const StepConfig& config) {
  auto light_id = required(config.light_id, "No light ID configured");
  if (!light_id) co_return core::fail(std::move(light_id.error()));
  const bool on = config.enabled.value_or(true);
  auto toggling = hue::toggle_light_direct(*light_id, on);
  if (auto set = co_await std::move(toggling); !set) co_return set;
  logger()->info("[Automations] Toggled light {} {}", *light_id, on_off(on));
  if (config.duration_seconds) {
    revert_later(
        *config.duration_seconds,
        [light_id = *light_id, back_on = !on]() -> QCoro::Task<> {
          auto toggling = hue::toggle_light_direct(light_id, back_on);
          if (auto back = co_await std::move(toggling); back)
            logger()->info("Reverted light {} to {}", light_id, on_off(back_on));
          else logger()->error("Failed to revert light toggle: {}", back.error());
        },
        "light toggle revert");
  }
  co_return core::Result<>{};
}

// Follows the same order as set_light_color: read the light if timed, change it, then schedule the
// revert only if the read succeeded. An unset brightness means 100 percent.
QCoro::Task<core::Result<>> set_light_brightness(const StepConfig& config) {
  auto light_id = required(config.light_id, "No light ID configured");
  if (!light_id) co_return core::fail(std::move(light_id.error()));
  const std::uint8_t brightness = config.brightness.value_or(100);
  auto reading = light_before(*light_id, config);
  auto before = co_await std::move(reading);
  auto setting = hue::set_brightness_direct(*light_id, brightness);
  if (auto set = co_await std::move(setting); !set) co_return set;
  logger()->info("[Automations] Set light {} brightness to {}%", *light_id, brightness);
  if (before) {
    revert_later(
        *config.duration_seconds,
        [light_id = *light_id, previous = before->brightness]() -> QCoro::Task<> {
          auto setting = hue::set_brightness_direct(light_id, previous);
          if (auto back = co_await std::move(setting); back)
            logger()->info("Reverted light {} brightness to {}%", light_id, previous);
          else logger()->error("Failed to revert light brightness: {}", back.error());
        },
        "light brightness revert");
  }
  co_return core::Result<>{};
}

// For requests that carry no data. The text in done is logged only once the request has succeeded,
// and an error is returned unchanged.
QCoro::Task<core::Result<>> obs_step(obs::Session& session, const char* type, const char* done) {
  auto requesting = obs_request(session, type);
  if (auto sent = co_await std::move(requesting); !sent) co_return sent;
  logger()->info("{}", done);
  co_return core::Result<>{};
}

}  // namespace

std::uint16_t hue_degrees_from_bridge(std::optional<std::uint16_t> hue) {
  if (!hue) return 0;
  // Maps 0..65535 onto 0..360, both ends included. For example, 21845 gives exactly 120 and 65535
  // gives 360, not 0.
  return static_cast<std::uint16_t>(std::lround(*hue * 360.0 / 65535.0));
}

std::uint8_t saturation_percent_from_bridge(std::optional<std::uint8_t> saturation) {
  if (!saturation) return 100;
  // Full saturation is 254, so 254 gives 100 and 127 gives 50.
  return static_cast<std::uint8_t>(std::lround(*saturation * 100.0 / 254.0));
}

QCoro::Task<core::Result<>> execute_step(Outlets outlets, AutomationStep step) {
  // Both references point into this coroutine's own parameters, which live until it finishes. The
  // helpers below borrow them, so each one must be awaited here and not detached.
  const StepConfig& config = step.config;
  obs::Session& session = *outlets.obs;
  switch (step.action_type) {
    case StepActionType::SwitchScene: {
      auto switching = run_obs(session, obs::ActionKind::SwitchScene, config);
      co_return co_await std::move(switching);
    }
    case StepActionType::ToggleSource: {
      auto toggling = run_obs(session, obs::ActionKind::ToggleSource, config);
      co_return co_await std::move(toggling);
    }
    case StepActionType::ToggleFilter: {
      auto toggling = run_obs(session, obs::ActionKind::ToggleFilter, config);
      co_return co_await std::move(toggling);
    }
    case StepActionType::ToggleRecording: {
      auto stepping = obs_step(session, "ToggleRecord", "[Automations] Toggled recording");
      co_return co_await std::move(stepping);
    }
    case StepActionType::ToggleDivede: {
      // OBS's own request name; the action keeps ours.
      auto stepping = obs_step(session, "ToggleStream", "[Automations] Toggled stream");
      co_return co_await std::move(stepping);
    }
    case StepActionType::ToggleMute: {
      auto stepping = toggle_mute(outlets.obs, config);
      co_return co_await std::move(stepping);
    }
    case StepActionType::SaveReplayBuffer: {
      auto stepping = obs_step(session, "SaveReplayBuffer", "[Automations] Saved replay buffer");
      co_return co_await std::move(stepping);
    }
    case StepActionType::SetLightColor: {
      auto stepping = set_light_color(config);
      co_return co_await std::move(stepping);
    }
    case StepActionType::ToggleLight: {
      auto stepping = toggle_light(config);
      co_return co_await std::move(stepping);
    }
    case StepActionType::SetLightBrightness: {
      auto stepping = set_light_brightness(config);
      co_return co_await std::move(stepping);
    }
    case StepActionType::SendChat: {
      // A step without a message succeeds and sends nothing.
      if (!config.chat_message) co_return core::Result<>{};
      logger()->info("[Automations] Sending chat: {}", *config.chat_message);
      auto sending = twitch_chat::send_chat_message(outlets.chat, *config.chat_message);
      // The send's outcome is not looked at, so the step succeeds and the run goes on either way.
      co_await std::move(sending);
      co_return core::Result<>{};
    }
    case StepActionType::Wait: {
      // An unset wait means one second, while an explicit 0 means no pause.
      const std::uint64_t ms = config.wait_ms.value_or(1000);
      logger()->info("[Automations] Waiting {}ms", ms);
      if (ms > 0) {
        auto pause = core::clock().sleep(std::chrono::milliseconds(ms));
        co_await std::move(pause);
      }
      co_return core::Result<>{};
    }
  }
  // Reached only by a value outside the enumerators, as every case above returns.
  co_return core::fail("Unknown automation step");
}

Outlets outlets_of(const obs::SharedState& obs, const twitch_chat::SharedState& chat) {
  return Outlets{obs.session, chat.sender};
}

QCoro::Task<core::Result<>> run_automation(std::string automationId, obs::SharedState& obs,
                                           twitch_chat::SharedState& chat) {
  // The shared states are used only here, before the first suspension; after that the run depends
  // solely on the pointers held in the outlets.
  auto running = run_automation_on(outlets_of(obs, chat), std::move(automationId));
  co_return co_await std::move(running);
}

QCoro::Task<core::Result<>> run_automation_on(Outlets outlets, std::string automationId) {
  auto loading = get_automations();
  auto config = co_await std::move(loading);
  if (!config) co_return core::fail(std::move(config.error()));

  const Automation* found = nullptr;
  for (const auto& automation : config->automations) {
    // Disabled entries are passed over, not treated as the answer: if two entries share the id and
    // the first is disabled, the second one runs.
    if (automation.id == automationId && automation.enabled) {
      found = &automation;
      break;
    }
  }
  if (!found)
    co_return core::fail(core::ErrorKind::NotFound, fmt::format("Automation '{}' not found or disabled", automationId));

  // The loop walks a copy held in this coroutine's frame, so the steps stay valid across every
  // wait.
  const Automation automation = *found;
  logger()->info("🤖 [Automations] Running automation '{}' ({} steps)", automation.name, automation.steps.size());
  std::size_t number = 0;
  for (const auto& step : automation.steps) {
    ++number;
    // The delay comes before the step and adds to the step's own time: a delay of 500 on a Wait
    // step of 2000 takes 2500 ms in all. An unset delay and 0 both skip the sleep.
    if (step.delay_ms && *step.delay_ms > 0) {
      logger()->info("[Automations] Step {}: waiting {}ms", number, *step.delay_ms);
      auto pendingSleep = core::clock().sleep(std::chrono::milliseconds(*step.delay_ms));
      co_await std::move(pendingSleep);
    }
    logger()->info("[Automations] Step {}: executing {}", number, log_name(step.action_type));
    // The outlets and the step are copied for each call, so execute_step owns what it works on.
    // Awaiting it here is what keeps the steps in sequence.
    auto executing = execute_step(outlets, step);
    if (auto done = co_await std::move(executing); !done) co_return done;
  }
  logger()->info("✅ [Automations] Automation '{}' completed", automation.name);
  co_return core::Result<>{};
}

}  // namespace automations
