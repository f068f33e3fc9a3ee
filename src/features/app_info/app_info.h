#pragma once
// Application information commands.
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"

namespace app_info {

std::string get_app_version();
// The system this build is for, "macos" or "linux": the page names keys and start-up by it.
std::string get_platform();
std::string greet(std::string name);

// A damaged data file that was moved aside in this run: the file, and where its bytes are kept.
struct SetAsideFile {
  std::string file;
  std::string copy;
};
SetAsideFile describe(const core::files::SetAside& aside);

// What the back end emits with a SetAsideFile when it moves a damaged file aside.
inline constexpr const char* kSetAsideEvent = "data-file-set-aside";

// The files set aside since the program started, oldest first: the page tells the streamer once.
std::vector<SetAsideFile> get_set_aside_files();

}  // namespace app_info

template <>
struct core::json::Record<app_info::SetAsideFile> {
  static constexpr std::string_view name = "SetAsideFile";
  static constexpr auto fields =
      std::make_tuple(field("file", &app_info::SetAsideFile::file), field("copy", &app_info::SetAsideFile::copy));
};
