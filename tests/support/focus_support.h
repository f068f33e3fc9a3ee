#pragma once
// Stand-ins for focus-mode tests: a main window that records what is done to it, an event
// counter (the wait that turns the event loop is in support.h).
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/focus_mode.h"
#include "platform/global_shortcuts.h"
#include "shell/events.h"
#include "support/support.h"

namespace testing_support {

// Reports presses on demand and refuses the chords it is told are taken.
struct FakeShortcutBackend : platform::ShortcutBackend {
  platform::ShortcutBackend::Callback callback;
  std::vector<platform::Shortcut> grabbed;
  std::vector<platform::Shortcut> taken;
  core::Result<> grab(const platform::Shortcut& s) override {
    if (std::find(taken.begin(), taken.end(), s) != taken.end()) return core::fail("taken by another program");
    grabbed.push_back(s);
    return {};
  }
  core::Result<> ungrab(const platform::Shortcut& s) override {
    std::erase(grabbed, s);
    return {};
  }
};

struct FakeMainWindow {
  struct State {
    bool exists = true;
    bool minimized = false;
    bool focused = true;
    std::vector<std::string> ops;
  };
  struct Window : focus_mode::MainWindow {
    explicit Window(std::shared_ptr<State> s) : state(std::move(s)) {}
    bool isMinimized() override { return state->minimized; }
    bool hasFocus() override { return state->focused; }
    void show() override { state->ops.push_back("show"); }
    void unminimize() override { state->ops.push_back("unminimize"); }
    void focus() override { state->ops.push_back("focus"); }
    void minimize() override { state->ops.push_back("minimize"); }
    std::shared_ptr<State> state;
  };

  std::shared_ptr<State> state = std::make_shared<State>();
  focus_mode::MainWindowLookup lookup() const {
    return [s = state]() -> std::unique_ptr<focus_mode::MainWindow> {
      if (!s->exists) return nullptr;
      return std::make_unique<Window>(s);
    };
  }
};

struct EventCounter {
  EventCounter(shell::EventBus& bus, std::string name) {
    bus.listen(std::move(name), [this](const core::json::Json&) { ++count; });
  }
  int count = 0;
};

}  // namespace testing_support
