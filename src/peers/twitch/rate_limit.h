#pragma once
// Twitch's budget for Helix: a bucket of points per user token (about 800, one a request) that
// fills again within a minute; every answer says what is left ("Ratelimit-Limit",
// "Ratelimit-Remaining", "Ratelimit-Reset": the Unix second when the bucket is full again), and a
// request that finds it empty is answered 429 and not acted on. Once the bucket is empty every
// Helix call fails, the streamer's own included, so all of them pass through one limiter:
// - the streamer's calls (Caller::Page) go at once while points are left; after a 429 they wait
//   for the bucket at most kPageWait and then fail with "Twitch's rate limit is reached; try again
//   in N s";
// - background polling (Caller::Polling) waits as long as it must and keeps to half the budget:
//   at most half of the points in any minute, and never while the bucket holds half or less, so
//   that the page's calls always find room.
//
// The program's limiter belongs to the Twitch record (state.h) and goes with the credentials taken
// from it (api.h): a request passes the limiter of the record it was made from, so a test's own
// record has one of its own; credentials made without one (a test's bare request) go unlimited.
// Main thread only.
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>

#include "core/lifetime.h"
#include "core/clock.h"
#include "core/http.h"
#include "core/result.h"

namespace twitch {

// Who is asking.
enum class Caller { Page, Polling };

class HelixLimiter {
 public:
  // A page call waits no longer than this for the budget.
  static constexpr std::chrono::seconds kPageWait{3};
  // Points a bucket holds until an answer says otherwise.
  static constexpr int kDefaultLimit = 800;
  // Polling requests that may go at once before the pace applies (a cycle over a few rewards).
  static constexpr int kPollingBurst = 20;

  HelixLimiter() = default;
  HelixLimiter(const HelixLimiter&) = delete;
  HelixLimiter& operator=(const HelixLimiter&) = delete;

  // Waits until a request of `caller` may go; the rate-limit error when a page call would wait
  // longer than kPageWait.
  QCoro::Task<core::Result<>> admit(Caller caller);
  // Learns the bucket from an answer's headers; true when it was a 429 (the request was not acted
  // on and may be sent again).
  bool learn(const core::http::Reply& reply);

  // Points left by the latest answer, as it said them (nothing before the first answer).
  std::optional<int> remaining() const;

  // What waits for the budget from now on is refused at once. Main thread only.
  void close() { open_.end(); }

 private:
  using time_point = core::Clock::time_point;
  using duration = std::chrono::milliseconds;

  // The bucket as this side reckons it: the latest reading, less what went since, filling again
  // at the pace that makes it full at the reset.
  struct Bucket {
    double points = 0;
    time_point at;
    double rate = 0;  // points a millisecond
  };

  // Points the bucket holds at `now`.
  double estimate(time_point now) const;
  // How long until the bucket holds `points`; zero when it does now.
  duration untilBucketHolds(double points, time_point now) const;
  // How long until polling has a request of its pace left; zero when it has.
  duration untilPollingMayGo(time_point now);

  int limit_ = kDefaultLimit;
  std::optional<int> lastRemaining_;
  std::optional<Bucket> bucket_;  // nothing before the first answer: taken as full
  time_point blockedUntil_{};     // after a 429: nothing goes before
  double pollingAllowance_ = kPollingBurst;
  std::optional<time_point> pollingAllowanceAt_;
  core::Lifetime open_;
};

// "Twitch's rate limit is reached; try again in N s", N whole seconds rounded up (at least 1).
std::string rate_limit_text(std::chrono::milliseconds wait);

}  // namespace twitch
