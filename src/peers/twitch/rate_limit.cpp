/*
 * Paces Helix requests by reckoning locally how many points the bucket holds. A request first
 * awaits admit, which takes a point once the block after a 429, the bucket and, for polling, its
 * own allowance permit it; the reply then goes to learn, which replaces the reckoning with
 * Twitch's own figures. Between replies the estimate grows with time at the learned rate. Before
 * the first usable reply the bucket counts as full and nothing is deducted from it, so only
 * polling's allowance holds requests back.
 */
#include "peers/twitch/rate_limit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/wall_clock.h"

namespace twitch {
namespace {

using namespace std::chrono_literals;

constexpr int kTooManyRequests = 429;
// How long a 429 that does not say when the bucket is full again holds everything up.
constexpr auto kUnsaidReset = 60s;
// The bucket fills again within this when the answers do not say otherwise.
constexpr auto kRefillWindow = 60s;

// The whole header must be a number: a missing, malformed or overflowing value, or one with
// anything after the digits, gives nothing.
template <class T>
std::optional<T> headerNumber(const core::http::Reply& reply, std::string_view name) {
  auto text = reply.header(name);
  if (!text) return std::nullopt;
  T value{};
  const auto* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

double perMs(double points, std::chrono::milliseconds over) { return points / static_cast<double>(over.count()); }

// Rounded up, since a wait cut short would end just before the point is there.
std::chrono::milliseconds msFor(double points, double rate) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(points / rate)));
}

}  // namespace

std::string rate_limit_text(std::chrono::milliseconds wait) {
  // 3001 ms gives 4 s, and a zero wait still says 1 s.
  const auto seconds = std::max<std::int64_t>(1, (wait.count() + 999) / 1000);
  return fmt::format("Twitch's rate limit is reached; try again in {} s", seconds);
}

std::optional<int> HelixLimiter::remaining() const { return lastRemaining_; }

double HelixLimiter::estimate(time_point now) const {
  if (!bucket_) return limit_;
  // Clamped so that a reading later than `now` cannot take points away.
  const auto elapsed = std::max<std::int64_t>(0, std::chrono::duration_cast<duration>(now - bucket_->at).count());
  return std::min<double>(limit_, bucket_->points + bucket_->rate * static_cast<double>(elapsed));
}

HelixLimiter::duration HelixLimiter::untilBucketHolds(double points, time_point now) const {
  // No bucket ever holds more than its limit, so a larger demand would never be met: with a limit
  // of 1, polling asks for 1.5.
  points = std::min<double>(points, limit_);
  const double held = estimate(now);
  if (held >= points || !bucket_) return duration::zero();
  return msFor(points - held, bucket_->rate);
}

HelixLimiter::duration HelixLimiter::untilPollingMayGo(time_point now) {
  // Half the points a minute, less the burst, so that no minute sees more than half.
  const double burst = std::min<double>(kPollingBurst, limit_ / 4.0);
  // With the default 800 points the burst is 20 and the pace 380 a minute, so an empty allowance
  // has its next request after about 158 ms.
  const double rate = perMs(std::max(1.0, limit_ / 2.0 - burst), kRefillWindow);
  double allowance = pollingAllowance_;
  if (pollingAllowanceAt_) {
    const auto elapsed = std::chrono::duration_cast<duration>(now - *pollingAllowanceAt_).count();
    allowance += rate * static_cast<double>(std::max<std::int64_t>(0, elapsed));
  }
  // Brings the allowance up to `now` and stores it even when the answer is to wait; admit takes
  // its point from this value.
  pollingAllowance_ = std::min(burst, allowance);
  pollingAllowanceAt_ = now;
  if (pollingAllowance_ >= 1) return duration::zero();
  return msFor(1 - pollingAllowance_, rate);
}

QCoro::Task<core::Result<>> HelixLimiter::admit(Caller caller) {
  for (;;) {
    const auto now = core::clock().now();
    duration wait = duration::zero();
    if (blockedUntil_ > now) {
      wait = std::chrono::duration_cast<duration>(blockedUntil_ - now);
    } else if (caller == Caller::Page) {
      wait = untilBucketHolds(1, now);
    } else {
      // Polling leaves the lower half of the bucket to the page.
      wait = std::max(untilPollingMayGo(now), untilBucketHolds(limit_ / 2.0 + 1, now));
    }
    if (wait <= duration::zero()) {
      // Nothing suspends between the check and this deduction, so two callers on the main thread
      // cannot take the same point.
      if (bucket_) *bucket_ = Bucket{estimate(now) - 1, now, bucket_->rate};
      if (caller == Caller::Polling) pollingAllowance_ -= 1;
      co_return core::Result<>{};
    }
    // Checked before sleeping, so a page call fails at once instead of after three seconds.
    if (caller == Caller::Page && wait > kPageWait)
      co_return core::fail(core::ErrorKind::Refused, rate_limit_text(wait), kTooManyRequests);
    // The sleep reserves nothing. Afterwards the loop reckons afresh, because other calls may have
    // taken points or a reply may have changed the bucket meanwhile. Closing the limiter ends the
    // sleep with false.
    auto pendingSleep = core::clock().sleep(wait, open_.view());
    if (!co_await std::move(pendingSleep)) co_return core::fail("Twitch requests stopped: the program is closing");
  }
}

bool HelixLimiter::learn(const core::http::Reply& reply) {
  if (!reply.sent) return false;
  const auto now = core::clock().now();
  // A limit of zero or less is ignored, which keeps the fill rates above zero for the divisions in
  // msFor.
  if (auto limit = headerNumber<int>(reply, "Ratelimit-Limit"); limit && *limit > 0) limit_ = *limit;
  const auto remaining = headerNumber<int>(reply, "Ratelimit-Remaining");
  const auto reset = headerNumber<std::int64_t>(reply, "Ratelimit-Reset");
  std::optional<duration> untilFull;
  if (reset) {
    // The reset is a Unix time, so it is measured against the wall clock and kept as a span, which
    // can then be added to the limiter's own clock. A reset already past counts as zero.
    const auto full = std::chrono::system_clock::time_point(std::chrono::seconds(*reset));
    untilFull = std::max(duration::zero(), std::chrono::duration_cast<duration>(full - core::wallNow()));
  }
  if (remaining && untilFull) {
    lastRemaining_ = *remaining;
    // The bucket fills at the pace that makes it full at the reset.
    const double missing = limit_ - *remaining;
    // With a limit of 800, 200 left and the reset in 30 s, 600 points are missing, which makes
    // 0.02 a millisecond. A full bucket or a reset already reached gives no pace, so the whole
    // limit per minute is used.
    const double rate =
        missing > 0 && *untilFull > duration::zero() ? perMs(missing, *untilFull) : perMs(limit_, kRefillWindow);
    bucket_ = Bucket{static_cast<double>(*remaining), now, rate};
  }
  if (reply.status != kTooManyRequests) return false;
  // Twitch's word: wait until the bucket is full again.
  blockedUntil_ = std::max(blockedUntil_, now + untilFull.value_or(kUnsaidReset));
  if (bucket_) bucket_->points = std::min(bucket_->points, 0.0);
  return true;
}

}  // namespace twitch
