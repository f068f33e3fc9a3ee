#pragma once
// The chess module's state record: the one live game and the live settings, and the turns of
// their writers. Nothing loads them at start-up: each record is made from its file by whichever
// caller touches it first (a page command, the chat listener, the redemption router or the
// overlay server), on any thread, exactly once. CHESS_SETTINGS is always released before
// CHESS_STATE is taken. The game lock is held across a whole move, so moves from the page and from
// chat never interleave.
#include <memory>

#include "features/chess/records.h"
#include "core/async.h"
#include "core/guarded.h"

namespace chess {

struct SharedState {
  core::LazyGuarded<ChessState> CHESS_STATE{&ChessState::load};
  core::LazyGuarded<ChessSettings> CHESS_SETTINGS{&ChessSettings::load};

  // Settings writers run one at a time, across their awaited write and the replacement, so the
  // file and the live settings always come from the same call.
  core::AsyncMutex settings_writes;
  // The game file's stores and its removal, in the order they were asked for under the game lock.
  // Shared with the writes in flight, which may outlive the record at exit.
  std::shared_ptr<core::AsyncMutex> game_file_turns = std::make_shared<core::AsyncMutex>();
};

}  // namespace chess
