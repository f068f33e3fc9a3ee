/*
 * Adds the gap between the clock in use and the real steady clock to system time.
 */
#include "core/wall_clock.h"

#include "core/clock.h"

namespace core {

std::chrono::system_clock::time_point wallNow() {
  const auto moved = clock().now() - std::chrono::steady_clock::now();
  return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(moved);
}

}  // namespace core
