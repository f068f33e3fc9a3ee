#pragma once
// The calendar time for stamps kept across runs, as the clock in use sees it: the system clock,
// moved on (or back) by as much as a test clock was moved since it was made.
#include <chrono>

namespace core {

std::chrono::system_clock::time_point wallNow();

}  // namespace core
