#pragma once
// Console logging: one line a record (time, level, area, message), filtered by CORVULINE_LOG in
// spdlog's level syntax ("info", "debug", "info,obs=debug"); default info.
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace core {

// Reads CORVULINE_LOG and installs the console sink. Safe to call more than once.
void initLogging();

// The logger of one area (module); created on first use with the configured level.
std::shared_ptr<spdlog::logger> log(const std::string& area);

// Adds a sink to every area's logger, present and future (tests capture records with it).
void addLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeLogSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Writes one line to standard output, whole: the lines the system prints rather than logs.
void say(std::string_view line);

}  // namespace core
