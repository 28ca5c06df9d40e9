/*
 * Runs busy calls on a thread while the calling thread times quick calls, each made once progress
 * shows a busy call under way; the threads share atomics and the result, which is read after the
 * join.
 */
#include "tests/support/Turns.h"

#include <atomic>
#include <thread>

#include "tests/support/Timing.h"

namespace wuxtest {

TurnsSeen QuickCallsBesideABusyThread(int quickCalls, int64_t marginMs, const std::function<void()>& busy,
                                      const std::function<size_t()>& progress,
                                      const std::function<int(int)>& quick) {
  TurnsSeen seen;
  std::atomic<bool> quickDone{false};
  std::atomic<bool> busyEnded{false};
  std::atomic<int64_t> longestMs{0};
  std::thread busyThread([&] {
    const auto start = Clock::now();
    while (!quickDone.load()) {
      const auto asked = Clock::now();
      busy();
      const int64_t took = MsSince(asked);
      if (took > longestMs.load()) longestMs.store(took);
      ++seen.BusyCalls;
      // For example, 3 quick calls, a longest call of 200 ms and a margin of 100 ms stop the loop
      // after 5 × 300 = 1500 ms.
      if (MsSince(start) > (quickCalls + 2) * (longestMs.load() + marginMs)) break;
    }
    busyEnded.store(true);
  });

  for (int call = 0; call < quickCalls; ++call) {
    const size_t before = progress();
    WaitFor([&] { return progress() > before || busyEnded.load(); }, 30000);
    // A time-out or an ended busy thread leaves progress flat, so the remaining quick calls are
    // skipped.
    if (progress() <= before) break;
    const auto asked = Clock::now();
    seen.QuickResults.push_back(quick(call));
    seen.WaitedMs.push_back(MsSince(asked));
  }
  quickDone.store(true);
  busyThread.join();
  seen.LongestBusyMs = longestMs.load();
  return seen;
}

}  // namespace wuxtest
