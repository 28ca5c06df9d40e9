/*
 * Polls a condition until it holds or a deadline passes.
 */
#include "tests/support/Timing.h"

#include <thread>

namespace wuxtest {

bool WaitFor(const std::function<bool()>& pred, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    // One last check, so a condition met during the final sleep still counts.
    if (Clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace wuxtest
