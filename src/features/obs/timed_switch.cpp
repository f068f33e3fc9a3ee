#include "features/obs/timed_switch.h"

#include <chrono>
#include <utility>

#include "features/obs/scenes.h"
#include "peers/obs/slot.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace obs {
namespace {

using Lines = std::shared_ptr<const SwitchLines>;

bool refusedByObs(const core::Result<>& outcome) {
  return !outcome && outcome.error().kind == core::ErrorKind::Refused;
}

// OBS never got the request (not connected, or the frame could not be written): it cannot have
// acted on it.
bool neverReachedObs(const core::Result<>& outcome) {
  return !outcome && outcome.error().kind == core::ErrorKind::NotConnected;
}

bool connectedNow(Session& session) {
  auto slot = session.connection.try_lock();
  return slot && *slot;
}

// Sends a kept return once OBS is connected again, provided OBS still shows the switch's scene
// (OBS comes back from a restart on the scene it last showed); a scene the streamer or a later
// switch put on screen meanwhile stays. Ends when the return is sent or refused, when the cell
// holds another return or none, or when the session goes.
QCoro::Task<> returnOnceBack(std::weak_ptr<Session> weak, KeptReturnCell cell, std::string id, Lines lines) {
  auto mine = [&] { return cell->has_value() && (*cell)->id == id; };
  std::optional<core::Broadcast<int>::Subscription> arrivals;
  bool look = false;
  if (auto session = weak.lock()) {
    // Subscribed before looking, so a connection made in between is not missed.
    arrivals.emplace(session->connected.subscribe());
    look = connectedNow(*session);
  }
  if (!arrivals) co_return;
  for (;;) {
    if (!look) {
      auto next = arrivals->next();
      if (!co_await std::move(next)) co_return;
    }
    look = false;
    if (!mine()) co_return;
    const KeptReturn kept = **cell;
    auto session = weak.lock();
    if (!session) co_return;
    auto asking = get_current_scene_direct(*session);
    auto current = co_await std::move(asking);
    if (!mine()) co_return;
    if (!current) {
      lines->back_without_scene(kept, current.error());
      continue;
    }
    if (*current != kept.shown) {
      lines->kept_dropped(kept, *current);
      cell->reset();
      co_return;
    }
    lines->returning_once_back(kept);
    auto switching = switch_scene_direct(*session, kept.back_to);
    auto back = co_await std::move(switching);
    lines->returned(kept.back_to, back);
    if (!back && !refusedByObs(back)) continue;
    if (mine()) cell->reset();
    co_return;
  }
}

// Keeps a return that did not reach OBS, replacing any older one, and waits for OBS to send it.
void keepReturn(Session& session, const KeptReturnCell& cell, KeptReturn kept, const Lines& lines) {
  *cell = kept;
  lines->return_kept(kept);
  core::spawn(returnOnceBack(session.weak_from_this(), cell, std::move(kept.id), lines),
              "scene-switch return once OBS is back");
}

// The return itself. OBS saying no to the scene is final; otherwise OBS went away (it may come
// back on the switch's scene), and a policy that keeps returns sends it once OBS is back.
QCoro::Task<> comeBack(Session& session, KeptReturn back_to, KeptReturnCell keep, Lines lines) {
  lines->returning(back_to.back_to);
  auto switching = switch_scene_direct(session, back_to.back_to);
  auto back = co_await std::move(switching);
  lines->returned(back_to.back_to, back);
  if (!back && keep && !refusedByObs(back)) keepReturn(session, keep, std::move(back_to), lines);
}

// The return of a switch nobody waits for: after the sleep on the clock, whatever is on air.
void returnLater(Session& session, KeptReturn back_to, std::uint32_t seconds, KeptReturnCell keep, Lines lines) {
  core::spawn(
      [](std::shared_ptr<Session> session, KeptReturn back_to, std::uint32_t seconds, KeptReturnCell keep,
         Lines lines) -> QCoro::Task<> {
        if (seconds > 0) {
          auto pause = core::clock().sleep(std::chrono::seconds(seconds));
          co_await std::move(pause);
        }
        auto returning = comeBack(*session, std::move(back_to), std::move(keep), std::move(lines));
        co_await std::move(returning);
      }(session.shared_from_this(), std::move(back_to), seconds, std::move(keep), std::move(lines)),
      "scene return");
}

// The strict switch's own lines, in this module's log.
class RevertLines : public SwitchLines {
 public:
  void returned(const std::string& scene, const core::Result<>& back) const override {
    if (back) core::log("obs")->info("Reverted scene back to '{}'", scene);
    else core::log("obs")->error("Failed to revert scene: {}", back.error());
  }
};

}  // namespace

QCoro::Task<core::Result<SwitchEnd>> timed_switch(Session& to, TimedSwitch request, SwitchPolicy policy) {
  // Held for the whole switch: a caller's record may go while it waits for OBS.
  const auto held = to.shared_from_this();
  Session& session = *held;
  const SwitchLines& lines = *policy.lines;
  const auto callerGone = [&policy] { return policy.caller && !policy.caller->alive(); };

  std::optional<std::string> back_to;
  if (policy.return_scene == ReturnScene::Chosen) {
    if (policy.choose_return) {
      auto choosing = policy.choose_return();
      back_to = co_await std::move(choosing);
      if (callerGone()) co_return SwitchEnd::CallerGone;
    }
  } else if (request.duration_seconds) {
    auto reading = get_current_scene_direct(session);
    auto current = co_await std::move(reading);
    if (current) back_to = std::move(*current);
    else if (policy.return_scene == ReturnScene::OnAirStrict) co_return core::fail(std::move(current.error()));
    else lines.scene_not_read(current.error());
  }

  lines.switching(request.scene);
  auto switching = switch_scene_direct(session, request.scene);
  auto switched = co_await std::move(switching);
  lines.switched(request.scene, switched);
  if (callerGone()) co_return SwitchEnd::CallerGone;
  if (!switched && (policy.failed_switch == FailedSwitch::Ends || refusedByObs(switched) || neverReachedObs(switched)))
    co_return core::fail(std::move(switched.error()));
  // This switch reached OBS (or most likely did) and decides what it shows: an earlier return still
  // waiting for OBS gives way.
  if (policy.keep_returns && policy.keep_returns->has_value()) {
    lines.kept_gives_way(**policy.keep_returns, request.scene);
    policy.keep_returns->reset();
  }
  if (policy.shown) policy.shown();

  if (!request.duration_seconds) {
    lines.stays();
    co_return SwitchEnd::Done;
  }
  const std::uint32_t seconds = *request.duration_seconds;
  if (!policy.wait_on_screen) {
    if (back_to)
      returnLater(session, KeptReturn{std::move(request.id), std::move(request.scene), std::move(*back_to)}, seconds,
                  std::move(policy.keep_returns), std::move(policy.lines));
    co_return SwitchEnd::Done;
  }

  lines.waiting(seconds);
  auto waiting = policy.wait_on_screen(seconds);
  if (!co_await std::move(waiting) || callerGone()) co_return SwitchEnd::CallerGone;
  if (policy.still_wanted) {
    auto asking = policy.still_wanted(back_to);
    const bool wanted = co_await std::move(asking);
    if (callerGone()) co_return SwitchEnd::CallerGone;
    if (!wanted) co_return SwitchEnd::Done;
  }
  if (!back_to) {
    lines.no_return_scene();
    co_return SwitchEnd::Done;
  }
  auto returning = comeBack(session, KeptReturn{std::move(request.id), std::move(request.scene), std::move(*back_to)},
                            std::move(policy.keep_returns), policy.lines);
  co_await std::move(returning);
  co_return SwitchEnd::Done;
}

QCoro::Task<core::Result<>> switch_scene_with_duration(Session& session, std::string scene_name,
                                                       std::optional<std::uint32_t> duration_seconds) {
  auto switching = timed_switch(session, TimedSwitch{std::move(scene_name), duration_seconds, {}},
                                SwitchPolicy{.lines = std::make_shared<RevertLines>()});
  if (auto done = co_await std::move(switching); !done) co_return core::fail(std::move(done.error()));
  co_return core::Result<>{};
}

}  // namespace obs
