#pragma once
// The road a channel-point redemption from EventSub takes into the rewards that the polling finds
// too (text-to-speech, light scenes and OBS scene switches), and the record both roads keep of
// the redemptions the later claimants (claimants.h) acted on. That feature sits above this module:
// it implements the road, and the router only offers each redemption and learns whether it was
// taken.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "peers/twitch/eventsub/records.h"
#include "features/eventsub/state.h"
#include "core/result.h"

namespace eventsub {

class RedemptionRoad {
 public:
  virtual ~RedemptionRoad() = default;
  // True when a reward on the road took it (or it was acted on before and is left alone); false
  // when none is configured for its reward. `settling` are the session's credentials, which
  // settle it on Twitch.
  virtual QCoro::Task<core::Result<bool>> take_delivered(RedemptionEvent event,
                                                         std::optional<Credentials> settling) = 0;
  // Notes that a later claimant acted on a redemption that take_delivered left to them, so that
  // neither road acts on it again, also after a restart.
  virtual QCoro::Task<> note_claimed(std::string redemption_id) = 0;
};

}  // namespace eventsub
