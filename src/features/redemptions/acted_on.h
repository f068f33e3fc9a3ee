#pragma once
// The one record of redemptions acted on, shared by the two roads that pick redemptions up:
// EventSub, as they happen, and the polling loop, which asks Helix every few seconds. Whichever
// road notes a redemption first acts on it; the other leaves it alone.
#include <cstddef>
#include <string>

#include "features/redemptions/state.h"

namespace redemptions {

inline constexpr std::size_t kActedOnLimit = 1000;

// Notes that a road acts on the redemption now; false when one already did.
bool claim_for_action(RedemptionsState& state, const std::string& redemption_id);
bool was_acted_on(const RedemptionsState& state, const std::string& redemption_id);

}  // namespace redemptions
