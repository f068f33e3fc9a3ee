#pragma once
// The word game's state record: the one live game, the live settings and the two boards. The game
// and the settings live in memory only and start afresh with every run; the boards are read from
// leaderboard.json by their first user and written back whole after every recorded win or loss.
//
// Lock orders: WORDLE_SETTINGS before WORDLE_STATE (no operation takes the settings while it holds
// the game); LEADERBOARD before LOSER_BOARD. Each is held only for the short work of one call.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "features/wordle/records.h"
#include "core/async.h"
#include "core/guarded.h"
#include "core/lifetime.h"

namespace wordle {

// Lower-cased viewer name -> number of games won (or lost).
using Board = std::map<std::string, std::uint32_t>;

struct SharedState {
  core::Guarded<WordleSettings> WORDLE_SETTINGS;
  core::Guarded<WordleState> WORDLE_STATE;

  core::Guarded<Board> LEADERBOARD;
  core::Guarded<Board> LOSER_BOARD;
  // The boards are filled from the file once, by the first caller that needs them; callers that
  // come while the file is being read wait for that one read.
  core::AsyncMutex boards_loading;
  std::atomic<bool> boards_loaded = false;
  // Work posted to the event loop for the overlay keeps the record through this.
  core::Lifetime lifetime;
};

}  // namespace wordle
