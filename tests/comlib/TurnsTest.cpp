// Turns in the order the callers came: a thread that polls a silent line in
// a loop holds the library for a whole poll each time and asks again at once
// when it ends, yet another thread's call waits for at most the poll in
// progress when it asked, never for the polls after it.
#include <vector>

#include "tests/comlib/ComLib.h"
#include "tests/support/Turns.h"

namespace comlibtest {
namespace {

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
  // out its time-out).
  int answeredPolls = 0;
  const wuxtest::TurnsSeen seen = wuxtest::QuickCallsBesideABusyThread(
      QuickCalls, MarginMs,
      [&] {
        int32_t value = 0;
        if (m.lib.GetRegister(1, 7, &value) != 0) ++answeredPolls;
      },
      [&] { return m.dev.Requests().size(); },
      [&](int call) { return call % 2 == 0 ? m.lib.SetAddress(1) : m.lib.SetModuleTypeSelection(0); });
  const std::vector<int64_t>& waitedMs = seen.WaitedMs;

  EXPECT_EQ(waitedMs.size(), static_cast<size_t>(QuickCalls))
      << "the poller stopped before the quick calls were done";
  EXPECT_EQ(answeredPolls, 0);
  EXPECT_EQ(seen.QuickResults, std::vector<int>(QuickCalls, 1));
  const int64_t longest = seen.LongestBusyMs;
  // A poll on the silent line takes seconds: each quick call had a poll to
  // wait for.
  ASSERT_GE(longest, 1000);
  for (size_t call = 0; call < waitedMs.size(); ++call) {
    EXPECT_GE(waitedMs[call], 100) << "quick call " << call << " did not wait for the poll in progress";
    EXPECT_LE(waitedMs[call], longest + MarginMs)
        << "quick call " << call << " waited for more than the poll in progress (longest poll " << longest
        << " ms, " << seen.BusyCalls << " polls)";
  }
}

}  // namespace
}  // namespace comlibtest
