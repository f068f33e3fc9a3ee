#include "features/wordle/boards.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "peers/storage.h"
#include "features/wordle/words.h"
#include "core/logging.h"

namespace wordle {
namespace {

// Both boards come from one read of the file, made by the first caller; later callers find them
// filled. A file that could not be read leaves them unloaded, to be read again by the next caller;
// counts made meanwhile are added to the file's then.
QCoro::Task<core::Result<>> loadBoards(SharedState& wordle) {
  if (wordle.boards_loaded) co_return core::Result<>{};
  auto pendingTurn = wordle.boards_loading.lock();
  auto turn = co_await std::move(pendingTurn);
  if (wordle.boards_loaded) co_return core::Result<>{};
  auto task = storage::LeaderboardData::read();
  auto saved = co_await std::move(task);
  if (!saved) co_return core::fail(saved.error());
  const auto merge = [](Board& live, Board& stored) {
    for (const auto& [name, count] : live) stored[name] += count;
    live = std::move(stored);
  };
  merge(*wordle.LEADERBOARD.lock(), saved->wins);
  merge(*wordle.LOSER_BOARD.lock(), saved->losses);
  wordle.boards_loaded = true;
  co_return core::Result<>{};
}

enum class Outcome { Win, Loss };

QCoro::Task<std::uint32_t> record(Outcome outcome, std::string user_name, SharedState& wordle) {
  auto loading = loadBoards(wordle);
  auto loaded = co_await std::move(loading);
  // The count and the record to write are made under both locks, and the write is queued before
  // they are released, so the writes land in the order of the counts.
  auto [count, write] = [&] {
    auto winners = wordle.LEADERBOARD.lock();
    auto losers = wordle.LOSER_BOARD.lock();
    const std::string key = lower_case(user_name);
    std::uint32_t total = 0;
    if (outcome == Outcome::Win) {
      total = ++(*winners)[key];
      core::say(fmt::format("🏆 {} now has {} win(s)!", user_name, total));
    } else {
      total = ++(*losers)[key];
      core::say(fmt::format("💀 {} now has {} loss(es)!", user_name, total));
    }
    // Boards that lack the file's counts are not written over it.
    if (!loaded) return std::pair{total, std::optional<QCoro::Task<core::Result<>>>()};
    return std::pair{total, std::optional(storage::LeaderboardData{*winners, *losers}.save())};
  }();
  core::Result<> saved = loaded;
  if (write) {
    auto writing = std::move(*write);
    saved = co_await std::move(writing);
  }
  if (!saved) core::say(fmt::format("⚠️ Failed to save leaderboard: {}", saved.error()));
  co_return count;
}

// The board's rows, most first; a stable sort keeps equal counts in the board's name order.
template <class Entry>
std::vector<Entry> topTen(const Board& board) {
  std::vector<std::pair<std::string, std::uint32_t>> rows(board.begin(), board.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<Entry> top;
  for (std::size_t i = 0; i < rows.size() && i < 10; ++i)
    top.push_back(Entry{std::move(rows[i].first), rows[i].second, static_cast<std::uint32_t>(i + 1)});
  return top;
}

}  // namespace

QCoro::Task<std::uint32_t> record_win(std::string user_name, SharedState& wordle) {
  return record(Outcome::Win, std::move(user_name), wordle);
}

QCoro::Task<std::uint32_t> record_loss(std::string user_name, SharedState& wordle) {
  return record(Outcome::Loss, std::move(user_name), wordle);
}

QCoro::Task<std::vector<LeaderboardEntry>> get_leaderboard(SharedState& wordle) {
  auto loading = loadBoards(wordle);
  if (auto loaded = co_await std::move(loading); !loaded)
    core::log("wordle")->error("Could not read the leaderboard: {}", loaded.error());
  co_return topTen<LeaderboardEntry>(wordle.LEADERBOARD.snapshot());
}

QCoro::Task<std::vector<LoserEntry>> get_loser_board(SharedState& wordle) {
  auto loading = loadBoards(wordle);
  if (auto loaded = co_await std::move(loading); !loaded)
    core::log("wordle")->error("Could not read the leaderboard: {}", loaded.error());
  co_return topTen<LoserEntry>(wordle.LOSER_BOARD.snapshot());
}

std::optional<TopBoards> loaded_boards(SharedState& wordle) {
  if (!wordle.boards_loaded) return std::nullopt;
  return TopBoards{topTen<LeaderboardEntry>(wordle.LEADERBOARD.snapshot()),
                   topTen<LoserEntry>(wordle.LOSER_BOARD.snapshot())};
}

}  // namespace wordle
