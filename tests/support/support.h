#pragma once
// Test helpers: run coroutines to their end, temporary homes, captured log lines.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

#include "app/core.h"

namespace testing_support {

// Runs the event loop until the task finishes (tests only: the program never nests loops).
template <class T>
T run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::optional<T> result;
  QEventLoop loop;
  bool done = false;
  auto wrapper = [](QCoro::Task<T> t, std::optional<T>& out, bool& done, QEventLoop& loop) -> QCoro::Task<> {
    out.emplace(co_await std::move(t));
    done = true;
    loop.quit();
  }(std::move(task), result, done, loop);
  QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
  if (!done) loop.exec();
  if (!done) throw std::runtime_error("task did not finish in time");
  return std::move(*result);
}
void run(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Processes events for a while (for tests that need the loop to turn without a task to await).
void spin(std::chrono::milliseconds duration);

// A temporary HOME with XDG folders inside; restores the environment when it goes.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  std::filesystem::path path() const;

 private:
  QTemporaryDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A file's bytes (empty when it cannot be read), and a file written with exactly these bytes,
// its folders made first.
std::string slurp(const std::filesystem::path& path);
void put(const std::filesystem::path& path, const std::string& bytes);
// The copies of a data file that were moved aside as "<name>.bad-<time stamp>".
std::vector<std::filesystem::path> setAsideCopies(const std::filesystem::path& file);

// Collects log messages while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& needle) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

// Calls a command through the registry as the page would and waits for its completion.
app::Reply call(app::Core& core, const std::string& name, const std::string& argsJson = "{}");

}  // namespace testing_support
