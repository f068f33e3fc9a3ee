#pragma once
// The word game's two boards, kept across runs in leaderboard.json: how many games each viewer
// won, and how many each lost by making the last allowed guess. Names count case-blind (a board's
// key is the lower-cased name). The game itself never touches the boards: whoever saw the win or
// the loss records it. All four run on the event loop: the first one reads the file off it, and
// every recording writes both boards whole, in the order the recordings were made.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "features/wordle/records.h"
#include "features/wordle/state.h"

namespace wordle {

// The viewer's new number of wins (losses). A failed write is only reported on standard output:
// the count in memory stays raised, and the next recording writes both boards again.
QCoro::Task<std::uint32_t> record_win(std::string user_name, SharedState& wordle);
QCoro::Task<std::uint32_t> record_loss(std::string user_name, SharedState& wordle);

// The top ten of each board, most first; ranks are positions, so equal counts get consecutive
// ranks, in the board's name order.
QCoro::Task<std::vector<LeaderboardEntry>> get_leaderboard(SharedState& wordle);
QCoro::Task<std::vector<LoserEntry>> get_loser_board(SharedState& wordle);

// The same two lists from any thread, as the boards stand in memory: nullopt while the file has
// not been read (the event loop's callers read it).
struct TopBoards {
  std::vector<LeaderboardEntry> winners;
  std::vector<LoserEntry> losers;
};
std::optional<TopBoards> loaded_boards(SharedState& wordle);

}  // namespace wordle
