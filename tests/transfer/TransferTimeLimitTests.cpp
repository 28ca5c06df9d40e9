// The time limits of a transfer, measured at the motor: how long the engine
// keeps asking for safe mode before the writes (20 s) and before the flash
// write (15 s), and for leaving safe mode (20 s). Each bound leaves room on
// the slow side for a loaded machine; the upper bounds stay below the other
// limits, so that two limits swapped fail too.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/transfer/LoaderOnLine.h"

namespace transfer_test {
namespace {

using ArrivalList = std::vector<Arrival>;

// The first request at or after `from` that the predicate picks.
ArrivalList::const_iterator FirstFrom(const ArrivalList& all, ArrivalList::const_iterator from,
                                   bool (*pick)(const wuxsim::RequestRecord&)) {
  return std::find_if(from, all.end(), [pick](const Arrival& a) { return pick(a.Request); });
}

bool IsEnter(const wuxsim::RequestRecord& r) { return r.Kind == "entersafemode"; }
bool IsLeave(const wuxsim::RequestRecord& r) { return r.Kind == "exitsafemode"; }
bool IsNativeWrite(const wuxsim::RequestRecord& r) { return r.Protocol == "native" && r.Kind == "write"; }

// A motor that never acknowledges safe mode: the registers are written after
// 20 s of asking, and the flash step gives up after 15 s more with 9999,
// without a flash write.
TEST_F(LoaderOnLine, SafeModeLimitsBeforeTheWritesAndBeforeTheFlashWrite) {
  commandFaults->Refused = {0x54};
  Connect();
  EXPECT_EQ(Transfer(File("80", "0", {{20, 5}}), true), 9999);
  const ArrivalList all = Arrivals();
  const auto enter = FirstFrom(all, all.begin(), IsEnter);
  const auto write = FirstFrom(all, enter, IsNativeWrite);
  const auto again = FirstFrom(all, write, IsEnter);
  ASSERT_NE(again, all.end());
  const int64_t beforeWrites = MsBetween(enter->At, write->At);
  EXPECT_GE(beforeWrites, 19500);
  EXPECT_LE(beforeWrites, 24000);
  const int64_t beforeFlash = MsBetween(again->At, Ended);
  EXPECT_GE(beforeFlash, 14500);
  EXPECT_LE(beforeFlash, 18500);
  EXPECT_EQ(motor.Register(20), 5);
  for (const Arrival& a : all) EXPECT_NE(a.Request.Kind, "writeflash");
}

// A motor that never acknowledges leaving safe mode: the transfer still
// passes, after 20 s of asking.
TEST_F(LoaderOnLine, LeavingSafeModeLimit) {
  commandFaults->Refused = {0x55};
  Connect();
  EXPECT_EQ(Transfer(File("80", "0", {{20, 5}})), 1);
  const ArrivalList all = Arrivals();
  const auto leave = FirstFrom(all, all.begin(), IsLeave);
  ASSERT_NE(leave, all.end());
  const int64_t asking = MsBetween(leave->At, Ended);
  EXPECT_GE(asking, 19500);
  EXPECT_LE(asking, 24000);
  EXPECT_EQ(motor.Register(20), 5);
}

}  // namespace
}  // namespace transfer_test
