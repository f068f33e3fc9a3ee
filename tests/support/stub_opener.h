#pragma once
// A stand-in for xdg-open first on PATH that records its arguments and then reports through a
// FIFO, which a test awaits with poll() instead of sleeping.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/support.h"

namespace testing_support {

class StubOpener {
 public:
  explicit StubOpener(const std::filesystem::path& root) : dir_(root / "stub-bin") {
    std::filesystem::create_directories(dir_);
    fifo_ = dir_ / "done";
    mkfifo(fifo_.c_str(), 0600);
    const auto script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } >> '"
                          << (dir_ / "args").string() << "'\n"
                          << "echo done > '" << fifo_.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~StubOpener() {
    if (fd_ >= 0) close(fd_);
    setenv("PATH", oldPath_.c_str(), 1);
  }
  StubOpener(const StubOpener&) = delete;
  StubOpener& operator=(const StubOpener&) = delete;

  // Waits for one run of the stub to finish; false if none came.
  bool awaitRun() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[64];
    return read(fd_, buf, sizeof buf) > 0;
  }
  // Each run: the argument count, then each argument in brackets, one a line.
  std::string recorded() const { return slurp(dir_ / "args"); }

 private:
  std::filesystem::path dir_, fifo_;
  std::string oldPath_;
  int fd_ = -1;
};

}  // namespace testing_support
