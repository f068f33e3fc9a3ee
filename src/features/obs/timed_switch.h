#pragma once
// Every timed scene switch and its return: a scene shown for a number of seconds, then the scene
// it came back from. Automation steps, event hooks and the scene-switch queue all switch through
// here; each passes its policy:
// - where the scene to come back to comes from: read from OBS before switching, strictly (a scene
//   that cannot be read fails the switch, nothing switches) or leniently (the switch still
//   happens, only no return follows), or chosen by the caller (the queue's master scene);
// - which failed switches end it: any, or only one OBS refused or never received (a request that
//   went out and got no answer may well have switched, so it is waited out and returned from);
// - who waits: the return runs on a detached task and the call ends once switched, or the caller
//   waits it out, ending the time on screen early when it likes and deciding after it whether the
//   return still applies (the queue's skips);
// - whether a return that could not reach OBS is kept and sent once OBS is connected again.
// The return goes to the scene fixed at the start, whatever is on air by then. The caller's own
// log lines come from its `SwitchLines`.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/lifetime.h"
#include "core/result.h"

namespace obs {

struct Session;

// A return that could not reach OBS, kept until OBS is connected again.
struct KeptReturn {
  std::string id;       // the caller's name for the switch it ends
  std::string shown;    // that switch's scene
  std::string back_to;  // the scene to return to
};
// Holds at most one kept return: a newer one replaces it, and a later switch that reaches OBS
// drops it. Shared with the task that waits for OBS. Main thread only.
using KeptReturnCell = std::shared_ptr<std::optional<KeptReturn>>;

// What a timed switch tells as it goes, for its caller's log lines; each does nothing unless the
// caller's lines say otherwise. A detached return or a kept one holds the lines until it ends, so
// they never reach into the caller's records.
class SwitchLines {
 public:
  virtual ~SwitchLines() = default;
  // A lenient read of the scene on air failed: the switch goes on without a return.
  virtual void scene_not_read(const core::Error&) const {}
  virtual void switching(const std::string& /*scene*/) const {}
  virtual void switched(const std::string& /*scene*/, const core::Result<>&) const {}
  // The switch has no duration: it stays.
  virtual void stays() const {}
  virtual void waiting(std::uint32_t /*seconds*/) const {}
  // The time on screen is over and the return applies, but there is no scene to return to.
  virtual void no_return_scene() const {}
  virtual void returning(const std::string& /*scene*/) const {}
  // Also the outcome of a kept return sent once OBS is back.
  virtual void returned(const std::string& /*scene*/, const core::Result<>&) const {}
  // The kept returns: an older one dropped by this switch, one kept now, and what happens to it
  // once OBS is connected again.
  virtual void kept_gives_way(const KeptReturn&, const std::string& /*scene*/) const {}
  virtual void return_kept(const KeptReturn&) const {}
  virtual void back_without_scene(const KeptReturn&, const core::Error&) const {}
  virtual void kept_dropped(const KeptReturn&, const std::string& /*on_air*/) const {}
  virtual void returning_once_back(const KeptReturn&) const {}
};

enum class ReturnScene {
  OnAirStrict,   // read before a timed switch; a failed read is the result and nothing switches
  OnAirLenient,  // read before a timed switch; a failed read still switches, with no return
  Chosen,        // the policy's `choose_return`, asked before every switch, timed or not
};

enum class FailedSwitch {
  Ends,          // every failure is the result: no wait, no return
  EndsIfUnsent,  // only OBS's refusal and a request OBS never received; others go on as shown
};

struct SwitchPolicy {
  ReturnScene return_scene = ReturnScene::OnAirStrict;
  FailedSwitch failed_switch = FailedSwitch::Ends;
  // With `ReturnScene::Chosen`: the scene to come back to, none for no return.
  std::function<QCoro::Task<std::optional<std::string>>()> choose_return;
  // Called once the switch counts as shown, before any wait.
  std::function<void()> shown;
  // Set: the call itself waits the time on screen through it (false: the caller's record went
  // away, and nothing more is done or touched), then asks `still_wanted` (false: the scene stays)
  // and returns. Unset: the return runs on a detached task after a sleep on the clock, and only
  // when there is a scene to return to.
  std::function<QCoro::Task<bool>(std::uint32_t seconds)> wait_on_screen;
  std::function<QCoro::Task<bool>(const std::optional<std::string>& back_to)> still_wanted;
  // Set: a return that did not reach OBS (anything but a refusal) is kept here and sent once OBS is
  // connected again, provided OBS still shows the switch's scene; a later switch that reaches OBS
  // drops it. Unset: a failed return is only told.
  KeptReturnCell keep_returns;
  std::shared_ptr<const SwitchLines> lines = std::make_shared<SwitchLines>();
  // Set: the lifetime of the caller's record, which the callbacks above reach into. Once it has
  // ended, the switch ends at its next step with `CallerGone` and calls none of them again; what
  // OBS was already sent stays sent, and no return follows.
  std::optional<core::Lifetime::View> caller;
};

struct TimedSwitch {
  std::string scene;
  std::optional<std::uint32_t> duration_seconds;  // none: a plain switch that stays
  std::string id;                                 // names the switch's kept return
};

enum class SwitchEnd {
  Done,        // switched (and, for a caller that waits, returned or left as the policy says)
  CallerGone,  // the caller's record went away meanwhile
};

// Its error: the failed read (strict), or the failed switch the policy ends on.
QCoro::Task<core::Result<SwitchEnd>> timed_switch(Session& session, TimedSwitch request, SwitchPolicy policy);

// The strict switch with a detached return: its error is that of the read or of the switch, and its
// return logs "Reverted scene back to '{}'" or "Failed to revert scene: {}".
QCoro::Task<core::Result<>> switch_scene_with_duration(Session& session, std::string scene_name,
                                                       std::optional<std::uint32_t> duration_seconds);

}  // namespace obs
