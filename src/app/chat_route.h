#pragma once
// The chat command listener's route: each feature's step that answers lines of the Twitch chat,
// put together here, where the modules and the application's state meet, in the route's order.
namespace state {
struct AppState;
}

namespace app {

// Custom commands (which never end a line), the music commands, polls and predictions, the word
// game, chess, then watch-together links.
void registerChatRoute(state::AppState& state);

}  // namespace app
