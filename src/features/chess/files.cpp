// The saved game and the settings in the home data folder, each written whole.
#include <filesystem>

#include <fmt/format.h>

#include "features/chess/records.h"
#include "peers/storage.h"
#include "core/files.h"
#include "core/logging.h"

namespace chess {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGameFile = "chess_game_state.json";
constexpr std::string_view kSettingsFile = "chess_settings.json";

auto logger() { return core::log("chess"); }

// The record in the file; nullopt when it is missing or unusable.
template <class T>
std::optional<T> readSaved(const fs::path& path) {
  auto text = core::files::readIfExists(path);
  if (!text || !*text) return std::nullopt;
  auto record = core::json::readText<T>(**text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The files' layout: two-space indent, no final newline.
template <class T>
std::string textOf(const T& record) {
  return core::json::dumpPretty(core::json::write(record));
}

// Writes a file's text and says so: "Saved {what} to {path}". What it replaces is set aside first
// when it fails the check.
core::Result<> writeSaved(std::string_view name, std::string_view text, std::string_view what,
                          const core::files::ContentCheck& check) {
  auto folder = storage::ensure_data_dir();
  if (!folder) return core::fail(folder.error());
  const auto path = *folder / name;
  if (auto written = core::files::writeWhole(path, text, {.check = check}); !written)
    return core::fail(written.error());
  logger()->info("Saved {} to \"{}\"", what, path.string());
  return {};
}

// Why a running game cannot be restored as it stands, or nullopt when it can. Later undos replay
// the history from the starting position, so the history must lead to the saved position.
std::optional<std::string> restoreProblem(const ChessState& saved) {
  if (saved.en_passant_target && !on_board(*saved.en_passant_target)) return "en passant square off the board";
  ChessState replay = ChessState::starting_position();
  for (std::size_t i = 0; i < saved.move_history.size(); ++i) {
    if (auto played = replay.make_move(saved.move_history[i]); !played)
      return fmt::format("move {} does not replay: {}", i + 1, played.error());
  }
  const bool samePosition = replay.board == saved.board && replay.current_turn == saved.current_turn &&
                            replay.can_castle_white_kingside == saved.can_castle_white_kingside &&
                            replay.can_castle_white_queenside == saved.can_castle_white_queenside &&
                            replay.can_castle_black_kingside == saved.can_castle_black_kingside &&
                            replay.can_castle_black_queenside == saved.can_castle_black_queenside;
  if (!samePosition) return "the move history does not lead to the saved position";
  return std::nullopt;
}

// A saved game is damaged when it does not read, or when it is still running and cannot be restored
// as it stands. A finished game is sound: it is not restored, and its file stays until the next save.
core::Result<> checkGame(std::string_view bytes) {
  auto saved = core::json::readText<ChessState>(bytes);
  if (!saved) return core::fail(saved.error());
  if (!is_running(saved->status)) return {};
  if (auto problem = restoreProblem(*saved)) return core::fail(*problem);
  return {};
}

}  // namespace

ChessState ChessState::load() {
  const auto path = storage::get_data_dir() / kGameFile;
  auto saved = readSaved<ChessState>(path);
  if (!saved || !is_running(saved->status) || restoreProblem(*saved)) return {};
  logger()->info("Restored chess game from \"{}\" (move {})", path.string(), saved->move_history.size());
  return std::move(*saved);
}

core::Result<> ChessState::save() const { return save_text(file_text()); }

std::string ChessState::file_text() const { return textOf(*this); }

core::Result<> ChessState::save_text(std::string_view text) {
  return writeSaved(kGameFile, text, "chess game state", &checkGame);
}

core::Result<> ChessState::clear_saved() {
  auto removed = core::files::removeFile(storage::get_data_dir() / kGameFile, &checkGame);
  if (!removed) return core::fail(removed.error());
  if (*removed) logger()->info("Cleared saved chess game state");
  return {};
}

ChessSettings ChessSettings::load() {
  const auto path = storage::get_data_dir() / kSettingsFile;
  auto saved = readSaved<ChessSettings>(path);
  if (!saved) return {};
  logger()->info("Loaded chess settings from \"{}\"", path.string());
  return std::move(*saved);
}

core::Result<> ChessSettings::save() const {
  return writeSaved(kSettingsFile, textOf(*this), "chess settings", core::files::holds<ChessSettings>());
}

}  // namespace chess
