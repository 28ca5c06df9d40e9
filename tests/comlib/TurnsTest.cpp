// Turns in the order the callers came: a thread that polls a silent line in
// a loop holds the library for a whole poll each time and asks again at once
// when it ends, yet another thread's call waits for at most the poll in
// progress when it asked, never for the polls after it.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/comlib/ComLib.h"
#include "tests/support/Timing.h"

namespace comlibtest {
namespace {

using wuxtest::Clock;
using wuxtest::MsSince;

TEST(SeveralThreadsTurns, AQuickCallWaitsForAtMostThePollInProgress) {
  LinkedMotor m(Link::Serial, "");
  ASSERT_TRUE(m.Configured());
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  m.dev.SetFaults(silent);
  m.dev.ClearRequests();

  // The quick calls, none of which touches the line; each is asked while
  // the poller is inside a poll.
  constexpr int QuickCalls = 3;
  // Room for a loaded machine on top of the longest poll.
  constexpr int64_t MarginMs = 1500;

  // The poller: GetRegister on the silent line (ten attempts, each waiting
  // out its time-out) until the quick calls are done. Should they never get
  // a turn, it gives up after a few polls' worth, so that the test ends.
  std::atomic<bool> quickDone{false};
  std::atomic<int64_t> longestPollMs{0};
  std::atomic<int> polls{0};
  std::atomic<int> answeredPolls{0};
  std::atomic<bool> pollerEnded{false};
  std::thread poller([&] {
    const auto start = Clock::now();
    while (!quickDone.load()) {
      const auto asked = Clock::now();
      int32_t value = 0;
      if (m.lib.GetRegister(1, 7, &value) != 0) ++answeredPolls;
      const int64_t pollMs = MsSince(asked);
      if (pollMs > longestPollMs.load()) longestPollMs.store(pollMs);
      ++polls;
      if (MsSince(start) > (QuickCalls + 2) * (longestPollMs.load() + MarginMs)) break;
    }
    pollerEnded.store(true);
  });

  // Each quick call is asked once another request of the poller's has
  // reached the motor, so that a poll is in progress; it is timed from the
  // moment it is asked.
  std::vector<int64_t> waitedMs;
  std::vector<int> results;
  for (int call = 0; call < QuickCalls; ++call) {
    const size_t seen = m.dev.Requests().size();
    wuxtest::WaitFor([&] { return m.dev.Requests().size() > seen || pollerEnded.load(); }, 30000);
    if (m.dev.Requests().size() <= seen) break;
    const auto asked = Clock::now();
    if (call % 2 == 0) {
      results.push_back(m.lib.SetAddress(1));
    } else {
      char version[32] = {};
      int length = 0;
      results.push_back(m.lib.GetDLLVersion(version, &length));
    }
    waitedMs.push_back(MsSince(asked));
  }
  quickDone.store(true);
  poller.join();

  EXPECT_EQ(waitedMs.size(), static_cast<size_t>(QuickCalls))
      << "the poller stopped before the quick calls were done";
  EXPECT_EQ(answeredPolls.load(), 0);
  EXPECT_EQ(results, std::vector<int>(QuickCalls, 1));
  const int64_t longest = longestPollMs.load();
  // A poll on the silent line takes seconds: each quick call had a poll to
  // wait for.
  ASSERT_GE(longest, 1000);
  for (size_t call = 0; call < waitedMs.size(); ++call) {
    EXPECT_GE(waitedMs[call], 100) << "quick call " << call << " did not wait for the poll in progress";
    EXPECT_LE(waitedMs[call], longest + MarginMs)
        << "quick call " << call << " waited for more than the poll in progress (longest poll " << longest
        << " ms, " << polls.load() << " polls)";
  }
}

}  // namespace
}  // namespace comlibtest
