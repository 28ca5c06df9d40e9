// How long the block commands wait for their reply on a serial line, against
// a motor whose reply pauses after the three-byte echo: module information
// gives the reply 100 ms before it looks at it, a flash block takes what has
// arrived with the echo and waits no further before the length.
#include "tests/blocks/BlocksFixture.h"

namespace blockstest {
namespace {

using ReplyTiming = Motor;

// The reply leaves as the echo and, gapMs later, the rest.
wuxsim::FaultKnobs PauseAfterEcho(int gapMs) {
  wuxsim::FaultKnobs f;
  f.SplitAt = 3;
  f.SplitGapMs = gapMs;
  return f;
}

TEST_F(ReplyTiming, ModuleInfoGivesTheReplyAHundredMilliseconds) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34}));
  Connect(Link::Serial);
  dev.SetFaults(PauseAfterEcho(40));
  uint8_t info0 = 0xEE, info1 = 0xEE;
  ASSERT_EQ(lib.GetModuleInfo(&info0, &info1), 1) << Traffic();
  EXPECT_EQ(info0, 0x12);
  EXPECT_EQ(info1, 0x34);
}

TEST_F(ReplyTiming, FlashBlockTakesOnlyWhatArrivedWithTheEcho) {
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, Pattern(256));
  Connect(Link::Serial);
  struct Case {
    const char* name;
    wuxsim::FaultKnobs faults;
    int result;
  };
  wuxsim::FaultKnobs late;
  late.ReplyDelayMs = 100;
  const Case cases[] = {
      // The echo is awaited; whatever came with it is all there is.
      {"whole reply, late", late, 1},
      {"pause after the echo", PauseAfterEcho(100), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev.SetFaults(c.faults);
    std::vector<uint8_t> dest(128, 0xEE);
    EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, dest.data()), c.result) << Traffic();
    EXPECT_EQ(dest, c.result == 1 ? Pattern(128) : std::vector<uint8_t>(128, 0xEE));
  }
}

}  // namespace
}  // namespace blockstest
