#pragma once
// The stand-in for the media tool yt-dlp (tests/fakes/yt_dlp/yt-dlp) first on PATH while the rig
// lives: what it prints, whether it fails or hangs, and the arguments of its last run.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/snapshot.h"
#include "support/support.h"

namespace testing_support {

class YtDlpRig {
 public:
  using Json = nlohmann::ordered_json;

  explicit YtDlpRig(const std::filesystem::path& root) : dir_(root / "yt-dlp-bin"), empty_(root / "no-bin") {
    std::filesystem::create_directories(dir_);
    std::filesystem::create_directories(empty_);
    std::filesystem::create_symlink(std::string(CORVULINE_SOURCE_DIR) + "/tests/fakes/yt_dlp/yt-dlp", dir_ / "yt-dlp");
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    setenv("FAKE_YTDLP_ARGS", (dir_ / "args").c_str(), 1);
    setenv("FAKE_YTDLP_OUTPUT", (dir_ / "output.json").c_str(), 1);
    answer(sample());
  }
  ~YtDlpRig() {
    setenv("PATH", oldPath_.c_str(), 1);
    for (const char* name : {"FAKE_YTDLP_ARGS", "FAKE_YTDLP_OUTPUT", "FAKE_YTDLP_MODE"}) unsetenv(name);
  }
  YtDlpRig(const YtDlpRig&) = delete;
  YtDlpRig& operator=(const YtDlpRig&) = delete;

  // The `-j` object of a public video, as the tool prints it.
  static Json sample() { return fakes::snapshot("yt_dlp", "video"); }
  // The stand-in prints this object and succeeds.
  void answer(const Json& output) {
    std::ofstream(dir_ / "output.json") << output.dump();
    unsetenv("FAKE_YTDLP_MODE");
  }
  // "fail", "hang" or "garbage".
  void misbehave(const std::string& mode) { setenv("FAKE_YTDLP_MODE", mode.c_str(), 1); }
  // No yt-dlp on PATH at all.
  void uninstall() { setenv("PATH", empty_.c_str(), 1); }
  // The arguments of the last run, one each; nullopt when it never ran.
  std::optional<std::vector<std::string>> arguments() const {
    if (!std::filesystem::exists(dir_ / "args")) return std::nullopt;
    std::vector<std::string> out;
    std::istringstream lines(slurp(dir_ / "args"));
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
  }
  void forgetRuns() { std::filesystem::remove(dir_ / "args"); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path empty_;
  std::string oldPath_;
};

}  // namespace testing_support
