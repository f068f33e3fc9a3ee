#pragma once
// The OBS actions of automation steps, event hooks and voice commands, carried out in one place.
// The callers differ only in their words, so each passes its own `ActionWording`: the order in
// which a source toggle checks the names it needs, the text each missing name fails with, what
// it logs, and how a timed scene switch treats a program scene it cannot read. A missing name
// fails the action before anything is sent; an empty name counts as given and goes to OBS as it is.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace obs {

struct Session;

enum class ActionKind {
  // `scene_name`; with a duration, back to the scene that was on air after that many seconds.
  SwitchScene,
  // `scene_name`, `source_name`: shown when `enabled`, hidden when not; with a duration, the
  // opposite after that many seconds.
  ToggleSource,
  // `source_name`, `filter_name`: on when `enabled`, off when not; with a duration, the opposite
  // after that many seconds.
  ToggleFilter,
  // `request_type` with `request_data`: any answer from OBS counts as done, whatever its status.
  Request,
};

// One action as the caller's record describes it; the names stay optional until the action
// checks them.
struct Action {
  ActionKind kind = ActionKind::Request;
  std::optional<std::string> scene_name;
  std::optional<std::string> source_name;
  std::optional<std::string> filter_name;
  bool enabled = true;
  std::optional<std::uint32_t> duration_seconds;
  std::string request_type;
  std::optional<core::json::Json> request_data;
};

// How a timed scene switch treats a program scene it cannot read before switching.
enum class SceneReturn {
  Required,  // the switch fails with the read's error and nothing switches
  IfRead,    // the switch still happens; only no return follows
};

struct ActionWording {
  // The error of a switch that names no scene; without one, such a switch does nothing and succeeds.
  std::optional<std::string> no_scene_to_switch = "No scene name configured";
  // The errors of a toggle that lacks a name.
  std::string no_scene_for_source = "No scene name configured";
  std::string no_source = "No source name configured";
  std::string no_filter = "No filter name configured";
  // A source toggle checks its source before its scene, or its scene first.
  bool source_checked_first = false;

  SceneReturn scene_return = SceneReturn::Required;
  // With `SceneReturn::IfRead`, the switch logs in its caller's area: a scene it could not read
  // (debug) and a return that failed (error), each with the error text.
  std::string log_area = "obs";
  std::string scene_not_read = "Current scene not read, no return: {}";
  std::string return_failed = "Failed to return to scene: {}";

  // Called with the checked action just before anything is sent, for the caller's own log line.
  std::function<void(const Action&)> announce;
};

// Carries out the action on the session's connection; its result is the first missing name's
// text, or the OBS call's.
QCoro::Task<core::Result<>> run_action(Session& session, Action action, ActionWording wording);

// A name the caller's record may lack: its value, or the caller's text for its absence.
core::Result<std::string> required(const std::optional<std::string>& value, std::string_view missing);

}  // namespace obs
