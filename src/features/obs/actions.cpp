/*
 * Turns one action record into the matching OBS call and reduces its outcome to success or an
 * error. The action's kind picks a branch, which checks the names it needs, lets the caller
 * announce the action, and then waits for the scene, source, filter or request call. The caller's
 * wording supplies the error texts and decides which of two scene switches is used; the lenient
 * one carries the caller's log texts along in an object of its own.
 */
#include "features/obs/actions.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "features/obs/timed_switch.h"
#include "peers/obs/connection.h"
#include "features/obs/filters.h"
#include "features/obs/scene_items.h"
#include "core/logging.h"

namespace obs {
namespace {

// Both names, checked in the order given: the first that is missing fails with its text.
core::Result<> bothGiven(const std::optional<std::string>& first, std::string_view noFirst,
                         const std::optional<std::string>& second, std::string_view noSecond) {
  if (!first) return core::fail(core::ErrorKind::BadInput, std::string(noFirst));
  if (!second) return core::fail(core::ErrorKind::BadInput, std::string(noSecond));
  return core::Result<>{};
}

void announce(const Action& action, const ActionWording& wording) {
  // The callback is optional, and calling an empty std::function would throw.
  if (wording.announce) wording.announce(action);
}

// A switch whose scene on air cannot be read only means no return, told in the caller's area.
class WordedLines : public SwitchLines {
 public:
  // The texts are copied, so this object does not depend on the wording it was built from staying
  // alive.
  explicit WordedLines(const ActionWording& wording)
      : area_(wording.log_area), not_read_(wording.scene_not_read), failed_(wording.return_failed) {}
  void scene_not_read(const core::Error& error) const override {
    // The pattern comes from the caller and is checked only when it is used, so it may refer to no
    // argument but the one error.
    core::log(area_)->debug(fmt::runtime(not_read_), error);
  }
  void returned(const std::string&, const core::Result<>& back) const override {
    // A return that worked is not logged.
    if (!back) core::log(area_)->error(fmt::runtime(failed_), back.error());
  }

 private:
  std::string area_, not_read_, failed_;
};

// The wording is only borrowed, which holds because run_action keeps it in its own frame while it
// awaits this task. Just the switch's success or error is passed on.
QCoro::Task<core::Result<>> switchReturningIfRead(Session& session, std::string scene,
                                                  std::optional<std::uint32_t> duration, const ActionWording& wording) {
  auto switching = timed_switch(
      session, TimedSwitch{std::move(scene), duration, {}},
      SwitchPolicy{.return_scene = ReturnScene::OnAirLenient, .lines = std::make_shared<WordedLines>(wording)});
  if (auto done = co_await std::move(switching); !done) co_return core::fail(std::move(done.error()));
  co_return core::Result<>{};
}

}  // namespace

core::Result<std::string> required(const std::optional<std::string>& value, std::string_view missing) {
  if (!value) return core::fail(core::ErrorKind::BadInput, std::string(missing));
  return *value;
}

// The action and the wording are taken by value, so they live in the coroutine's frame across each
// wait. The session must already be owned by a shared_ptr, or shared_from_this throws.
QCoro::Task<core::Result<>> run_action(Session& to, Action action, ActionWording wording) {
  // Held for the whole action: a caller's record may go while it waits for OBS.
  const auto held = to.shared_from_this();
  Session& session = *held;
  switch (action.kind) {
    case ActionKind::SwitchScene: {
      if (!action.scene_name) {
        // A wording without this text makes a switch with no scene a quiet success, and the action
        // is not announced either.
        if (wording.no_scene_to_switch) co_return core::fail(core::ErrorKind::BadInput, *wording.no_scene_to_switch);
        co_return core::Result<>{};
      }
      announce(action, wording);
      if (wording.scene_return == SceneReturn::Required) {
        auto switching = switch_scene_with_duration(session, *action.scene_name, action.duration_seconds);
        co_return co_await std::move(switching);
      }
      auto switching = switchReturningIfRead(session, *action.scene_name, action.duration_seconds, wording);
      co_return co_await std::move(switching);
    }
    case ActionKind::ToggleSource: {
      // The order matters only when both names are missing, since the first one checked supplies
      // the error text.
      auto checked =
          wording.source_checked_first
              ? bothGiven(action.source_name, wording.no_source, action.scene_name, wording.no_scene_for_source)
              : bothGiven(action.scene_name, wording.no_scene_for_source, action.source_name, wording.no_source);
      if (!checked) co_return checked;
      announce(action, wording);
      // Both names can be dereferenced here because the check above returned if either was absent.
      auto toggling = toggle_source_with_duration(session, *action.scene_name, *action.source_name, action.enabled,
                                                  action.duration_seconds);
      co_return co_await std::move(toggling);
    }
    case ActionKind::ToggleFilter: {
      // The source is checked before the filter whatever source_checked_first says; that flag
      // concerns source toggles only.
      auto checked = bothGiven(action.source_name, wording.no_source, action.filter_name, wording.no_filter);
      if (!checked) co_return checked;
      announce(action, wording);
      auto toggling = toggle_filter_with_duration(session, *action.source_name, *action.filter_name, action.enabled,
                                                  action.duration_seconds);
      co_return co_await std::move(toggling);
    }
    case ActionKind::Request: {
      // Announced before the request's type and data are moved out below, so the callback still
      // sees the full action.
      announce(action, wording);
      auto sending =
          send_obs_request_with_response(session, std::move(action.request_type), std::move(action.request_data));
      if (auto answer = co_await std::move(sending); !answer) co_return core::fail(std::move(answer.error()));
      co_return core::Result<>{};
    }
  }
  // Each case above returns, so this is reached only when the kind holds a value outside the
  // enumeration.
  co_return core::fail("Unknown OBS action");
}

}  // namespace obs
