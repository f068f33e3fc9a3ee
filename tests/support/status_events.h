#pragma once
// The "<peer>-status-changed" events a program sends its pages, as they come.
#include <string>
#include <vector>

#include "app/program.h"
#include "support/support.h"

namespace testing_support {

class StatusEvents {
 public:
  StatusEvents(app::Program& core, std::string name) : core_(core) {
    id_ = core.events.listen(std::move(name), [this](const core::json::Json& payload) { seen.push_back(payload); });
  }
  ~StatusEvents() { core_.events.unlisten(id_); }
  StatusEvents(const StatusEvents&) = delete;
  StatusEvents& operator=(const StatusEvents&) = delete;

  // Turns the event loop until the last event carries `status`; false when none did in time.
  bool reach(const core::json::Json& status, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil([&] { return !seen.empty() && seen.back() == status; }, limit);
  }
  // The events in their JSON text, oldest first.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(core::json::dump(s));
    return out;
  }

  std::vector<core::json::Json> seen;

 private:
  app::Program& core_;
  int id_ = 0;
};

}  // namespace testing_support
