/*
 * Claims a redemption by inserting its id into the shared record: a refused insert means it was
 * taken before, and a successful one is followed by a trim to kActedOnLimit.
 */
#include "features/redemptions/acted_on.h"

namespace redemptions {

bool claim_for_action(RedemptionsState& state, const std::string& redemption_id) {
  if (!state.ACTED_ON_REDEMPTIONS.insert(redemption_id)) return false;
  state.ACTED_ON_REDEMPTIONS.keepNewest(kActedOnLimit);
  return true;
}

bool was_acted_on(const RedemptionsState& state, const std::string& redemption_id) {
  return state.ACTED_ON_REDEMPTIONS.contains(redemption_id);
}

}  // namespace redemptions
