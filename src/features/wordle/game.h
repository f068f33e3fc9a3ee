#pragma once
// The word game service: one game at a time, its settings, and the one way in for everyone else
// (the page, the chat listener, the redemption router, the overlays). Every reader gets a copy;
// while a game runs or before one starts, copies handed out hide the target word, except those of
// a reveal and of ending the game.
#include <optional>
#include <string>
#include <string_view>

#include "features/wordle/records.h"
#include "features/wordle/state.h"
#include "core/result.h"

namespace wordle {

// Draws a target and starts a game; a running game is simply replaced.
WordleState start_wordle_game(SharedState& wordle);
// Scores one viewer's guess; a match wins, and a miss that uses up the last allowed guess loses.
// Refusals are sentences for the viewer and leave the game as it was.
core::Result<WordleState> submit_wordle_guess(std::string word, std::string user_name, SharedState& wordle);
// The channel-point action: shows one more target letter, never one already revealed or guessed at
// its place. Returns the whole state, target included.
core::Result<WordleState> reveal_wordle_letter(std::string user_name, SharedState& wordle);
// Stops the game, keeping its target, guesses and reveals; returns the whole state.
WordleState end_wordle_game(SharedState& wordle);
WordleState get_wordle_state(SharedState& wordle);
WordleSettings get_wordle_settings(SharedState& wordle);
// Replaces the live settings as they are; a new guess limit applies from the next game.
void save_wordle_settings(WordleSettings settings, SharedState& wordle);

// The redemption roads' word-game step: runs the reveal when the redeemed reward is the reveal
// reward and the action is switched on. What it does is logged under the road's `tag`; a failed
// reveal is only logged. Returns whether the redemption was claimed.
bool claim_redemption(const std::string& reward_id, const std::string& user_name, SharedState& wordle,
                      std::string_view tag = "[EventSub]");
// The reward that step claims now: the reveal reward while the action is switched on.
std::optional<std::string> reveal_reward_id(SharedState& wordle);

}  // namespace wordle
