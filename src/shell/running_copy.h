#pragma once
// One running copy of the program per user, so that two copies never write over each other's
// files: a lock file and a local socket in the application-support folder. The copy that holds the
// lock listens on the socket; a later start finds the lock taken, asks the running copy over the
// socket to bring its main window forward, and exits. A lock left by a copy that crashed is taken
// over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/result.h"

namespace shell {

class RunningCopy : public QObject {
  Q_OBJECT
 public:
  // Takes the lock in `folder` (made when missing) and listens there for later starts. nullptr
  // when another running copy holds the lock; an error when no lock could be made at all.
  static core::Result<std::unique_ptr<RunningCopy>> claim(const std::filesystem::path& folder);

  // For a start that found the lock taken: asks the copy that holds it to come forward. False
  // when it could not be reached in time.
  static bool callForward(const std::filesystem::path& folder);

  // What a later start asks for, on the main thread; a request that came before this is set is
  // answered now.
  void onCallForward(std::function<void()> comeForward);

  ~RunningCopy() override;

 private:
  explicit RunningCopy(const std::filesystem::path& folder);
  void accept();

  QLockFile lock_;
  QLocalServer server_;
  std::function<void()> comeForward_;
  bool asked_ = false;
};

}  // namespace shell
