#include "core/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/console.h"

namespace core {
namespace {

constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e %-5l %n: %v";

// Past this much unwritten output, lines are dropped rather than held.
constexpr std::size_t kMostUnwritten = 8u << 20;
// How long the console thread lets lines gather before it writes them.
constexpr std::chrono::milliseconds kGathering{5};

// Standard output, written either at once or by the console thread.
class Console {
 public:
  static Console& get() {
    static Console console;
    return console;
  }

  void write(std::string_view text) {
    std::unique_lock lock(mutex_);
    if (!background_) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      return;
    }
    if (pending_.size() + text.size() > kMostUnwritten) {
      ++dropped_;
      return;
    }
    const bool wake = pending_.empty();
    pending_.append(text);
    lock.unlock();
    if (wake) ready_.notify_one();
  }

  void start() {
    std::lock_guard lock(mutex_);
    if (background_) return;
    background_ = true;
    stopping_ = false;
    writer_ = std::thread([this] { run(); });
    // A std::exit() still writes what is left, before this object goes.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit([] { get().stop(); }); });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (!background_) return;
      stopping_ = true;
    }
    ready_.notify_one();
    writer_.join();
    std::lock_guard lock(mutex_);
    background_ = false;
  }

 private:
  void run() {
    std::string writing;
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [this] { return stopping_ || !pending_.empty() || dropped_ > 0; });
      if (pending_.empty() && dropped_ == 0) return;  // stopping, all written
      // Let the rest of a burst join the first line: while lines are waiting, a writer appends
      // without waking this thread, so a busy chat costs a wake-up and a write every few
      // milliseconds, not one per line.
      ready_.wait_for(lock, kGathering, [this] { return stopping_; });
      writing.clear();
      std::swap(writing, pending_);
      if (const auto dropped = std::exchange(dropped_, 0))
        writing += fmt::format("… {} lines of output dropped: standard output was not read fast enough\n", dropped);
      lock.unlock();
      std::fwrite(writing.data(), 1, writing.size(), stdout);
      std::fflush(stdout);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_;
  std::uint64_t dropped_ = 0;
  bool background_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

// The console log's sink: formatted records go the way of every other line of standard output.
class ConsoleSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    Console::get().write(std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override {}
};

std::shared_ptr<spdlog::sinks::dist_sink_mt> sharedSink() {
  static auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<ConsoleSink>());
    return dist;
  }();
  return sink;
}

std::once_flag levelsOnce;

void loadLevels() {
  std::call_once(levelsOnce, [] {
    const char* env = std::getenv("CORVULINE_LOG");
    spdlog::cfg::helpers::load_levels(env && *env ? env : "info");
    spdlog::flush_on(spdlog::level::info);
  });
}

}  // namespace

void initLogging() {
  loadLevels();
  sharedSink();
}

std::shared_ptr<spdlog::logger> log(const std::string& area) {
  loadLevels();
  if (auto existing = spdlog::get(area)) return existing;
  static std::mutex creating;
  std::lock_guard lk(creating);
  if (auto existing = spdlog::get(area)) return existing;
  auto logger = std::make_shared<spdlog::logger>(area, sharedSink());
  // Registering applies the level that CORVULINE_LOG gave this area, or the global one.
  spdlog::initialize_logger(logger);
  logger->set_pattern(kPattern);
  logger->flush_on(spdlog::level::info);
  return logger;
}

void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  sink->set_pattern(kPattern);
  sharedSink()->add_sink(std::move(sink));
}

void removeLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { sharedSink()->remove_sink(sink); }

void say(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text += '\n';
  Console::get().write(text);
}

ConsoleThread::ConsoleThread() { Console::get().start(); }
ConsoleThread::~ConsoleThread() { Console::get().stop(); }

}  // namespace core
