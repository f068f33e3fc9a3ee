#include "core/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace core {
namespace {

constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e %-5l %n: %v";

std::shared_ptr<spdlog::sinks::dist_sink_mt> sharedSink() {
  static auto sink = [] {
    auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    dist->add_sink(std::make_shared<spdlog::sinks::stdout_sink_mt>());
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
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace core
