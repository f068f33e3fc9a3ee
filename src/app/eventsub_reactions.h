#pragma once
// What EventSub's router offers redemptions and raids to, each feature's own, put in the EventSub
// record here, where the modules and the application's state meet, in the router's order.
namespace state {
struct AppState;
}

namespace app {

// The claimants after the redemptions module (the chess rewards, the word game's reveal, mapped
// automations); the event hooks for a redemption nobody claimed; and for an incoming raid, the raid
// history, then the event hooks.
void registerEventSubReactions(state::AppState& state);

}  // namespace app
