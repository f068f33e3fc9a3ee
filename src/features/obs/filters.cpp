/*
 * Turns filter commands into obs-websocket requests. The two commands that take the shared state
 * report a refusal by OBS as an error, while the timed toggle works on a bare session and hands
 * its undo to a detached task. Both switching functions and the undo build their data with the
 * same helper, so the three requests cannot drift apart in their keys.
 */
#include "features/obs/filters.h"

#include "peers/obs/call.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"

namespace obs {
namespace {

auto log() { return core::log("obs"); }

Json sourceRequest(const std::string& source) { return Json{{"sourceName", source}}; }

Json enableRequest(const std::string& source, const std::string& filter, bool enabled) {
  return Json{{"sourceName", source}, {"filterName", filter}, {"filterEnabled", enabled}};
}

// Takes the session pointer and both strings by value, so the coroutine frame owns them: the
// function that spawned it has normally returned long before the pause ends. Zero seconds skips
// the sleep. Failures are only logged, because no caller awaits the outcome.
QCoro::Task<> revertFilter(std::shared_ptr<Session> session, std::string source, std::string filter,
                           std::uint32_t seconds, bool state) {
  if (seconds > 0) {
    auto pause = core::clock().sleep(std::chrono::seconds(seconds));
    co_await std::move(pause);
  }
  auto request = call(*session, "SetSourceFilterEnabled", enableRequest(source, filter, state));
  if (auto answer = co_await std::move(request); !answer) {
    log()->error("Failed to revert filter state: {}", answer.error());
    co_return;
  }
  log()->info("Reverted filter '{}' on source '{}' to {}", filter, source, state);
}

}  // namespace

QCoro::Task<core::Result<std::vector<SourceFilter>>> get_source_filters(std::string source_name, SharedState& state) {
  auto request = call<FilterList>(state, "GetSourceFilterList", sourceRequest(source_name),
                                  refusedWith("Failed to get source filters: "));
  auto answer = co_await std::move(request);
  if (!answer) co_return core::fail(std::move(answer.error()));
  auto filters = source_filters(*answer);
  log()->info("Got {} filters for source: {}", filters.size(), source_name);
  co_return filters;
}

QCoro::Task<core::Result<bool>> set_source_filter_enabled(std::string source_name, std::string filter_name,
                                                          bool enabled, SharedState& state) {
  auto request = call(state, "SetSourceFilterEnabled", enableRequest(source_name, filter_name, enabled),
                      refusedWith("Failed to set filter enabled: "));
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  log()->info("Set filter '{}' on source '{}' to {}", filter_name, source_name, enabled);
  co_return enabled;
}

QCoro::Task<core::Result<>> toggle_filter_with_duration(Session& session, std::string source_name,
                                                        std::string filter_name, bool enabled,
                                                        std::optional<std::uint32_t> duration_seconds) {
  auto request = call(session, "SetSourceFilterEnabled", enableRequest(source_name, filter_name, enabled));
  if (auto answer = co_await std::move(request); !answer) co_return core::fail(std::move(answer.error()));
  log()->info("Set filter '{}' on source '{}' to {}", filter_name, source_name, enabled);
  // Reached only when the first call returned no error. With enabled true and a duration of 5, the
  // task sleeps 5 seconds and then sends false; without a duration nothing is spawned. The names
  // are moved away here, so the log line has to come before it.
  if (duration_seconds)
    core::spawn(revertFilter(session.shared_from_this(), std::move(source_name), std::move(filter_name),
                             *duration_seconds, !enabled),
                "filter revert");
  co_return core::Result<>{};
}

}  // namespace obs
