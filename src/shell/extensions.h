#pragma once
// The shell's extensions, reached by the page through "plugin:<extension>|<operation>" names:
// link opener, dialogs, window facts, and those the setup hook adds (updater, process, global
// shortcuts).
#include <functional>
#include <map>
#include <string>

#include "core/registry.h"
#include "core/json.h"

namespace shell {

class AppWindow;

class Extensions {
 public:
  using Handler = std::function<void(const core::json::Json& args, AppWindow* caller, core::Completion complete)>;

  void add(std::string name, Handler handler);
  bool has(const std::string& name) const { return handlers_.contains(name); }
  void dispatch(const std::string& name, const std::string& argsJson, AppWindow* caller, core::Completion complete);

 private:
  std::map<std::string, Handler> handlers_;
};

// Link opener: "plugin:opener|open_url" {url}.
void addOpener(Extensions& extensions);
// Dialogs: "plugin:dialog|message" {title, message, kind}, "plugin:dialog|ask" {title, message},
// "plugin:dialog|open" {directory, title}. None runs a nested loop.
void addDialogs(Extensions& extensions);
// Window facts of the calling window: "plugin:window|info".
void addWindowInfo(Extensions& extensions);

}  // namespace shell
