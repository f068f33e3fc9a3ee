#pragma once
// A stand-in for the shell's windows that records every request by label ("create chat-popout",
// "show chat-popout", ...), keeps the windows it was asked to make, and answers the screen and
// position queries with what the test sets.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/windows.h"

namespace testing_support {

class WindowRecorder : public shell::WindowOps {
 public:
  core::Result<> create(const shell::WindowDesc& desc) override {
    calls.push_back("create " + desc.label);
    if (refuse) return core::fail(*refuse);
    made[desc.label] = desc;
    open.insert(desc.label);
    return {};
  }
  bool exists(const std::string& label) const override { return open.contains(label); }
  void show(const std::string& label) override { calls.push_back("show " + label); }
  void hide(const std::string& label) override { calls.push_back("hide " + label); }
  void bringForward(const std::string& label) override { calls.push_back("bringForward " + label); }
  void close(const std::string& label) override {
    calls.push_back("close " + label);
    open.erase(label);
  }
  std::optional<double> primaryScreenWidth() const override { return screenWidth; }
  std::optional<QPoint> outerPosition(const std::string& label) const override {
    if (!open.contains(label)) return std::nullopt;
    return position;
  }

  // The calls since the last look, which are then forgotten.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::map<std::string, shell::WindowDesc> made;
  std::set<std::string> open;
  std::optional<double> screenWidth = 1440;
  std::optional<QPoint> position;
  std::optional<std::string> refuse;  // create fails with this text
};

}  // namespace testing_support
