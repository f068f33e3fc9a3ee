#pragma once
// The hidden per-user data folder ".corvuline" in the home folder, where most modules keep their
// files, and two small files in it: "obs_config.json" (the last OBS connection) and
// "leaderboard.json" (the word game's wins and losses per viewer). Nothing is cached here; the file
// work runs off the event loop, and each file's saves land in the order they were asked for.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/result.h"

namespace storage {

// The store key of the OBS password, read from the credential store at start-up.
std::vector<std::string> secretKeys();

// The home data folder, created when missing (a failure to create it is not reported). Never fails.
std::filesystem::path get_data_dir();
// The home data folder, or the error of creating it.
core::Result<std::filesystem::path> ensure_data_dir();

// A record kept whole in a file of its own in the home data folder. Both block on the disk, so
// they run off the event loop.
// The record in the file; nullopt when the file is missing, cannot be read or does not hold one.
template <class T>
std::optional<T> read_data_file(std::string_view name);
// Writes the record pretty-printed, two-space indent, no final newline; a file there that does
// not hold one is set aside first. Any failure answers the system's reason.
template <class T>
core::Result<> write_data_file(std::string_view name, const T& record);
// The same for text already made.
core::Result<> write_data_text(std::string_view name, std::string_view text, const core::files::Options& options);

struct ObsConfigData {
  std::string host = "localhost";
  std::uint16_t port = 4455;
  std::optional<std::string> password;  // the value lives in the credential store

  // The saved connection; the defaults when the file is missing or unusable. Never fails. The
  // file work runs off the event loop; a load waits only for a password not read from the
  // credential store yet, a save never does.
  static QCoro::Task<ObsConfigData> load();
  QCoro::Task<core::Result<>> save() const;
};

struct LeaderboardData {
  std::map<std::string, std::uint32_t> wins;    // lower-case user name -> games won
  std::map<std::string, std::uint32_t> losses;  // lower-case user name -> games lost

  // Read off the event loop; the record's saves land in the order they were asked for, so call
  // save() from the event loop.
  static QCoro::Task<LeaderboardData> load();
  // The same, but a file that could not be read is an error rather than empty boards, for callers
  // that save what they read.
  static QCoro::Task<core::Result<LeaderboardData>> read();
  QCoro::Task<core::Result<>> save() const;
};

// Removes the OBS connection file and the password the credential store keeps for it.
QCoro::Task<> remove_obs_config();

}  // namespace storage

template <>
struct core::json::Record<storage::ObsConfigData> {
  using T = storage::ObsConfigData;
  static constexpr std::string_view name = "ObsConfigData";
  static constexpr auto fields =
      std::make_tuple(field("host", &T::host), field("port", &T::port), field("password", &T::password));
};

template <>
struct core::json::Record<storage::LeaderboardData> {
  using T = storage::LeaderboardData;
  static constexpr std::string_view name = "LeaderboardData";
  static constexpr auto fields = std::make_tuple(field("wins", &T::wins), withDefault("losses", &T::losses));
};

template <class T>
std::optional<T> storage::read_data_file(std::string_view name) {
  auto bytes = core::files::readIfExists(get_data_dir() / name);
  if (!bytes || !*bytes) return std::nullopt;
  auto record = core::json::readText<T>(**bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
core::Result<> storage::write_data_file(std::string_view name, const T& record) {
  return write_data_text(name, core::json::dumpPretty(core::json::write(record)), {.check = core::files::holds<T>()});
}
