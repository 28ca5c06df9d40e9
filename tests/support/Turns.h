#pragma once
// Turns beside a busy thread: one thread makes long calls over and over,
// asking again as soon as each ends, while quick calls are made beside it,
// each timed from the moment it was asked. With turns in arrival order a
// quick call waits for at most the long call in progress.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace wuxtest {

struct TurnsSeen {
  std::vector<int64_t> WaitedMs;  // each quick call, from the moment it was asked
  std::vector<int> QuickResults;
  int64_t LongestBusyMs = 0;  // the longest long call
  int BusyCalls = 0;
};

// busy: one long call. progress: a count that rises when a long call's
// request reaches the device; each quick call is made once it has risen
// since the last, so that a long call is in progress (none is made when it
// stays put for 30 s). quick(n): the n-th quick call and its result. The
// long calls stop once the quick calls are done, or, should those never get
// a turn, after (quickCalls + 2) x (the longest long call + marginMs).
TurnsSeen QuickCallsBesideABusyThread(int quickCalls, int64_t marginMs, const std::function<void()>& busy,
                                      const std::function<size_t()>& progress,
                                      const std::function<int(int)>& quick);

}  // namespace wuxtest
