/*
 * Lets tests drive an event-loop program from straight-line code: coroutines and commands are
 * waited for by turning the loop in place, under a time limit. Environment changes, the log sink
 * and the child process last as long as the object that made them. The gated store is shared by
 * worker threads, which block on its condition variable, and the loop's thread, which watches for
 * them and opens the gate; one mutex guards that state. The child process writes into one growing
 * buffer, which call() consumes line by line and waitForOutput() searches whole.
 */
#include "support/support.h"

#include "app/program.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

#include "core/deadline.h"
#include "core/logging.h"
#include "features/twitch_chat/state.h"

namespace testing_support {

// The template keeps its result in a std::optional<T>, which cannot hold void, so the task is
// wrapped in one that returns a dummy int.
void run(QCoro::Task<> task, std::chrono::milliseconds limit) {
  run(
      [](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
      }(std::move(task)),
      limit);
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  // The predicate is tested before the clock, so one that already holds gives true even with a
  // zero limit, and one made true by the last round of events still counts.
  while (!pred()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

void spin(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, [&] { loop.quit(); });
  loop.exec();
}

TempHome::TempHome() {
  const std::filesystem::path root = dir_.path().toStdString();
  const std::map<std::string, std::filesystem::path> vars = {
      {"HOME", root},
      {"XDG_DATA_HOME", root / ".local/share"},
      {"XDG_CONFIG_HOME", root / ".config"},
      {"XDG_CACHE_HOME", root / ".cache"},
  };
  for (const auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    // An unset variable is kept as nullopt, apart from one set to an empty string, so that the
    // destructor can unset it again.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    std::filesystem::create_directories(value);
    setenv(name.c_str(), value.c_str(), 1);
  }
}

// This body runs before dir_ is destroyed, so the variables no longer name the folder by the time
// it is removed.
TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

std::filesystem::path TempHome::path() const { return dir_.path().toStdString(); }

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so a reader
  // sees the bytes once put() returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::filesystem::path> setAsideCopies(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> out;
  // With the error code a missing or unreadable folder gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(file.parent_path(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    if (it->path().filename().string().starts_with(file.filename().string() + ".bad-")) out.push_back(it->path());
  return out;
}

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> lines;
  // The base class holds its own mutex while logging, but lines() reads from outside that lock, so
  // the vector needs one both sides take.
  std::mutex linesMutex;
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lk(linesMutex);
    lines.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { core::addLogSink(sink_); }
LogCapture::~LogCapture() { core::removeLogSink(sink_); }

// Returns a copy made under the lock, so callers can walk it while other threads go on logging.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lk(sink_->linesMutex);
  return sink_->lines;
}

bool LogCapture::contains(const std::string& needle) const {
  for (const auto& line : lines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

IdleConnection::IdleConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

IdleConnection::~IdleConnection() { ::close(fd_); }

// Both data and an orderly close make the socket readable; only recv() returning 0 means the
// close. A byte received (1) or a connection reset (-1) gives false.
bool IdleConnection::closedByServer(std::chrono::milliseconds limit) const {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return ::recv(fd_, &byte, 1, 0) == 0;
}

bool IdleConnection::stillOpen() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

app::Reply call(app::Program& core, const std::string& name, const std::string& argsJson) {
  return run(core.call(name, argsJson));
}

void endChat(app::Program& core) {
  // Taken before the disconnect, so that the wait below watches the sender that was in use,
  // whatever the command leaves in the record.
  auto broadcast = core.record<twitch_chat::SharedState>().CHAT_SENDER;
  call(core, "disconnect_twitch_chat");
  if (broadcast) waitUntil([&] { return !broadcast->subscribed(); });
}

void GatedStore::pass() {
  // A call made on the event loop itself would hang the loop at the gate: it goes through at once,
  // and held() never sees it.
  if (core::onMainThread()) return;
  std::unique_lock lk(mutex_);
  ++waiting_;
  // The callback is emptied as it is taken, so it fires for the first arrival only. It runs under
  // mutex_ and so must not call back into the store; it only posts to the loop.
  if (onArrival_) std::exchange(onArrival_, nullptr)();
  // The predicate lets calls through at once after open() and sends spurious wake-ups back to
  // waiting.
  changed_.wait(lk, [this] { return open_; });
  --waiting_;
}

secrets::Lookup GatedStore::get(const std::string& service, const std::string& key) {
  pass();
  return inner_->get(service, key);
}

secrets::Status GatedStore::set(const std::string& service, const std::string& key, const std::string& value) {
  pass();
  return inner_->set(service, key, value);
}

secrets::Status GatedStore::remove(const std::string& service, const std::string& key) {
  pass();
  return inner_->remove(service, key);
}

bool GatedStore::held(std::chrono::milliseconds limit) {
  QEventLoop loop;
  {
    // The count is checked and the callback set under one lock, so no call can arrive unnoticed
    // between the two. A quit posted before exec() is not lost: it runs once the loop turns.
    std::lock_guard lk(mutex_);
    if (waiting_ > 0) return true;
    // The loop turns meanwhile: the call may come from a task that runs on it.
    onArrival_ = [waiting = QPointer<QEventLoop>(&loop)] {
      core::post([waiting] {
        if (waiting) waiting->quit();
      });
    };
  }
  QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
  loop.exec();
  std::lock_guard lk(mutex_);
  onArrival_ = nullptr;
  // The count decides, not what ended the loop, so a call arriving just as the limit passes is
  // still reported.
  return waiting_ > 0;
}

void GatedStore::open() {
  std::lock_guard lk(mutex_);
  open_ = true;
  changed_.notify_all();
}

bool loopTurns(std::chrono::milliseconds limit) {
  auto [tx, rx] = core::OneShot<bool>::make();
  core::post([tx] { tx->send(true); });
  // The receiver is a parameter, not a capture, so it lives in the coroutine's frame after the
  // lambda is gone. A timeout leaves the result empty, which reads as false.
  auto ran = core::withTimeout(
      [](core::OneShot<bool>::Receiver rx) -> QCoro::Task<bool> { co_return (co_await rx).value_or(false); }(rx),
      limit);
  return run(std::move(ran)).value_or(false);
}

Headless::Headless() {
  process_.setProgram(CORVULINE_HEADLESS_BIN);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  // Runs in the child before exec, which keeps ignored signals ignored: a write past the file size
  // limit then fails with an error instead of killing the process.
  process_.setChildProcessModifier([] { ::signal(SIGXFSZ, SIG_IGN); });
  process_.start();
  if (!process_.waitForStarted(10000)) throw std::runtime_error("the headless entry did not start");
  while (out_.find("ready\n") == std::string::npos && process_.waitForReadyRead(10000))
    out_ += process_.readAll().toStdString();
  if (out_.find("ready\n") == std::string::npos)
    throw std::runtime_error("the headless entry never got ready: " + out_);
  // Replies are looked for after the ready line, whose text is 6 characters: in "log\nready\n" it
  // is found at 4, so reading goes on from 10.
  consumed_ = out_.find("ready\n") + 6;
}

Headless::~Headless() {
  process_.closeWriteChannel();  // the end of its input quits it
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Replies carry no identifier and are matched by order alone, so calls must go one at a time. An
// unfinished line stays in the buffer until the rest arrives, and log lines are skipped.
std::string Headless::call(const std::string& name, const std::string& argsJson) {
  const std::string line = name + " " + argsJson + "\n";
  process_.write(line.data(), static_cast<qint64>(line.size()));
  for (;;) {
    // Replies and log lines share the output; the next reply line is this call's.
    for (std::size_t nl; (nl = out_.find('\n', consumed_)) != std::string::npos;) {
      std::string got = out_.substr(consumed_, nl - consumed_);
      consumed_ = nl + 1;
      if (got.starts_with("reply ")) return got.substr(6);
    }
    // The 20 seconds start anew with each piece of output, so they bound the child's silence, not
    // the whole call.
    if (!process_.waitForReadyRead(20000)) throw std::runtime_error("no reply to " + name + ": " + out_);
    out_ += process_.readAll().toStdString();
  }
}

// Searches from the very start, so text printed before this call counts too. It leaves consumed_
// alone, and a reply read here is still there for call().
bool Headless::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    const bool more = process_.waitForReadyRead(static_cast<int>(left.count()));
    out_ += process_.readAll().toStdString();
    // A child that has ended prints nothing more, so its last output settles the answer without
    // waiting out the limit.
    if (!more && process_.state() == QProcess::NotRunning) return out_.find(text) != std::string::npos;
  }
  return true;
}

bool Headless::endedBySignal(std::chrono::milliseconds limit) {
  return process_.waitForFinished(static_cast<int>(limit.count())) && process_.exitStatus() == QProcess::CrashExit;
}

void Headless::limit(int resource, std::uint64_t value) {
  const auto pid = static_cast<pid_t>(process_.processId());
  const auto which = static_cast<__rlimit_resource>(resource);
  // Only the soft limit moves, so that a test may raise it again without privileges.
  rlimit now{};
  if (::prlimit(pid, which, nullptr, &now) != 0) throw std::runtime_error("prlimit failed");
  // The value is capped at the hard limit, as a soft limit above it is refused: with a hard limit
  // of 4096, asking for 8192 sets 4096.
  const rlimit to{std::min(static_cast<rlim_t>(value), now.rlim_max), now.rlim_max};
  if (::prlimit(pid, which, &to, nullptr) != 0) throw std::runtime_error("prlimit failed");
}

// Descriptors 0, 1, 2 and 4 in use give 3. A descriptor limit of 3 allows only new numbers below
// 3, all taken, while 4 stays open and usable.
int Headless::lowestFreeDescriptor() const {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", process_.processId())))
    open.insert(std::stoi(entry.path().filename().string()));
  int fd = 0;
  while (open.count(fd)) ++fd;
  return fd;
}

}  // namespace testing_support
