#pragma once
// Test helpers: run coroutines to their end, temporary homes, captured log lines.
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QProcess>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

#include "app/registry.h"
#include "platform/secrets.h"

namespace app {
class Program;
}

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

// Turns the event loop (blocking while nothing happens) until pred holds; false after `limit`.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));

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

// A credential store whose every call waits at a gate until the test opens it, so that a test can
// hold a store call stuck and show that the event loop keeps turning meanwhile.
class GatedStore : public secrets::Store {
 public:
  explicit GatedStore(std::shared_ptr<secrets::Store> inner) : inner_(std::move(inner)) {}
  secrets::Lookup get(const std::string& service, const std::string& key) override;
  secrets::Status set(const std::string& service, const std::string& key, const std::string& value) override;
  secrets::Status remove(const std::string& service, const std::string& key) override;

  // True once a call waits at the gate (false when none came within the limit); the event loop
  // turns meanwhile. Calls made on the event loop itself are not held: they go through at once.
  bool held(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Opens the gate for good: the call waiting and every later one go through.
  void open();

 private:
  void pass();
  std::shared_ptr<secrets::Store> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
  std::function<void()> onArrival_;
};

// True when a task posted to the event loop now runs to its end within the limit: nothing on the
// loop is waiting for whatever else is going on.
bool loopTurns(std::chrono::milliseconds limit = std::chrono::seconds(5));

// A loopback connection that sends nothing, as a stray page or a port scanner leaves one.
class IdleConnection {
 public:
  explicit IdleConnection(std::uint16_t port);
  ~IdleConnection();
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;
  bool connected() const { return connected_; }
  // Waits for the server to close it; false when it is still open after the limit.
  bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Not closed, as far as can be seen now.
  bool stillOpen() const;

 private:
  int fd_;
  bool connected_ = false;
};

// Calls a command through the registry as the page would and waits for its completion.
app::Reply call(app::Program& core, const std::string& name, const std::string& argsJson = "{}");

// Disconnects the chat and waits until its command listener has answered its last line and ended:
// a line still being answered would otherwise touch the records of a program already gone.
void endChat(app::Program& core);

// The headless entry as a child process, in the environment (and so the home) of the test: the
// program's commands in a process of its own, whose resource limits a test can lower while it
// runs. A limit on file sizes makes writes fail instead of ending the child.
class Headless {
 public:
  Headless();
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // "ok <json>" or "err <json>".
  std::string call(const std::string& name, const std::string& argsJson = "{}");
  // Sets the soft limit of one of the running child's resources.
  void limit(int resource, std::uint64_t value);
  // The lowest descriptor number the child has free: with that as its limit, every open fails.
  int lowestFreeDescriptor() const;
  // Everything it printed so far, its log included.
  std::string output() const { return out_; }
  // Waits until what it printed holds `text`.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  qint64 pid() const { return process_.processId(); }
  // Waits for its end; whether it ended by a signal.
  bool endedBySignal(std::chrono::milliseconds limit);

 private:
  QProcess process_;
  std::string out_;
  std::size_t consumed_ = 0;
};

}  // namespace testing_support
