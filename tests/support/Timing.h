#pragma once
// Time measured with generous margins in mind: elapsed milliseconds and
// polling for a condition.
#include <chrono>
#include <cstdint>
#include <functional>

namespace wuxtest {

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Milliseconds a callable takes.
template <class F>
int64_t ElapsedMs(F&& f) {
  const auto start = Clock::now();
  f();
  return MsSince(start);
}

// Polls every 5 ms until pred holds or ms pass; the last result of pred.
bool WaitFor(const std::function<bool()>& pred, int ms);

}  // namespace wuxtest
