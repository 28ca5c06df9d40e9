// Get_FlashDataBlocks against the simulated motor: the start-offset write,
// the 0x93 block requests, what the reply is checked for, and that the
// caller's buffer is written only when every block arrived.
#include "tests/blocks/BlocksFixture.h"

namespace blockstest {
namespace {

using FlashBlocks = Motor;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

TEST_F(FlashBlocks, ThreeBlocksFollowTheStartOffsetWrite) {
  const std::vector<uint8_t> flash = Pattern(2048);
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, flash);
  Connect(Link::Serial);

  std::vector<uint8_t> dest(384, 0xEE);
  ASSERT_EQ(lib.Get_FlashDataBlocks(1, 0x40, 3, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, Slice(flash, 0x40, 384));

  const auto all = Requests();
  ASSERT_EQ(all.size(), 4u) << Traffic();
  EXPECT_EQ(all[0].Protocol, "native");
  EXPECT_EQ(all[0].Kind, "write");
  EXPECT_EQ(all[0].Register, 271);
  EXPECT_EQ(all[0].Value, 0x40);
  EXPECT_EQ(all[0].Width, 4);
  EXPECT_EQ(Hex(all[1].Frame), "93 93 93 01 FE 03 FC 80 7F 00 FF 00 FF AA AA");
  EXPECT_EQ(Hex(Slice(all[2].Frame, 9, 4)), "00 FF 80 7F");
  EXPECT_EQ(Hex(Slice(all[3].Frame, 9, 4)), "01 FE 00 FF");
  // Without the keep-open flag the port is given back afterwards.
  EXPECT_TRUE(PortFree());
}

TEST_F(FlashBlocks, KeepOpenFlagLeavesThePortHeld) {
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, Pattern(256));
  Connect(Link::Serial);
  ASSERT_EQ(lib.setCacheStatus(true), 1);
  std::vector<uint8_t> dest(128);
  ASSERT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, dest.data()), 1) << Traffic();
  EXPECT_FALSE(PortFree());
}

// Only the echo, 00 FF and the end bytes are compared.
TEST_F(FlashBlocks, WrongComplementBytesStillCount) {
  const std::vector<uint8_t> flash = Pattern(256, 7);
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, flash);
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return blocks_->BadComplements = true; });

  std::vector<uint8_t> dest(256, 0xEE);
  ASSERT_EQ(lib.Get_FlashDataBlocks(1, 0, 2, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, flash);
}

TEST_F(FlashBlocks, FailingSecondBlockLeavesTheBufferUntouched) {
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, Pattern(1024));
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return blocks_->BreakFlashOffset = 0x80; });

  std::vector<uint8_t> dest(384, 0xEE);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 3, dest.data()), -1);
  EXPECT_EQ(dest, std::vector<uint8_t>(384, 0xEE));
  // Nothing is requested after the failed block.
  EXPECT_EQ(Requests("blocks").size(), 2u) << Traffic();
}

// The device carries L data bytes per block instead of 128: fewer fill the
// start of the block and leave the rest 0; more than a block holds is no
// answer to the request.
class FlashReplyLength : public Motor, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(FlashReplyLength, OtherThanTheBlockSize) {
  const auto [length, result] = GetParam();
  const std::vector<uint8_t> flash = Pattern(1024, 3);
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, flash);
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return blocks_->FlashReplyLength = length; });
  std::vector<uint8_t> dest(256, 0xEE);
  ASSERT_EQ(lib.Get_FlashDataBlocks(1, 0, 2, dest.data()), result) << Traffic();
  if (result != 1) {
    EXPECT_EQ(dest, std::vector<uint8_t>(256, 0xEE));
    return;
  }
  // Block j starts at offset 128 j; the device sent its first L bytes.
  for (size_t j = 0; j < 2; ++j) {
    std::vector<uint8_t> expected(128, 0);
    for (size_t i = 0; i < static_cast<size_t>(length); ++i) expected[i] = flash[128 * j + i];
    EXPECT_EQ(Slice(dest, 128 * j, 128), expected) << "block " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FlashReplyLength,
                         ::testing::Values(std::pair{100, 1}, std::pair{0, 1}, std::pair{129, -1},
                                           std::pair{255, -1}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.first); });

// The blocks are requested even though the start offset was not
// acknowledged; the device answers from the start it already held.
TEST_F(FlashBlocks, UnacknowledgedStartWriteStillReadsTheBlocks) {
  const std::vector<uint8_t> flash = Pattern(1024, 11);
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, flash);
  dev.SetRegister(271, 0x100);
  Connect(Link::Serial);
  wuxsim::FaultKnobs lose;
  lose.DropFirst = 1;
  dev.SetFaults(lose);

  std::vector<uint8_t> dest(128, 0xEE);
  ASSERT_EQ(lib.Get_FlashDataBlocks(1, 0x20, 1, dest.data()), 1) << Traffic();
  EXPECT_EQ(dest, Slice(flash, 0x100, 128));
  const auto all = Requests();
  ASSERT_EQ(all.size(), 2u) << Traffic();
  EXPECT_TRUE(all[0].Dropped);
  EXPECT_EQ(all[1].Kind, "flash");
}

TEST_F(FlashBlocks, RefusedArgumentsSendNothing) {
  Connect(Link::Serial);
  std::vector<uint8_t> dest(128, 0xEE);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, nullptr), -1);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 0, dest.data()), -1);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, -3, dest.data()), -1);
  EXPECT_TRUE(Requests().empty()) << Traffic();
  EXPECT_EQ(dest, std::vector<uint8_t>(128, 0xEE));
}

TEST_F(FlashBlocks, WithoutALinkFails) {
  std::vector<uint8_t> dest(128, 0xEE);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, dest.data()), -1);
  EXPECT_EQ(dest, std::vector<uint8_t>(128, 0xEE));
}

// Over UDP every receive is one datagram of exactly the awaited size: the
// whole reply fails the three-byte echo, and an echo sent on its own leaves
// nothing to take before the length.
TEST_F(FlashBlocks, UdpLinkCannotCarryTheBlockReply) {
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, Pattern(256));
  Connect(Link::Udp);
  for (size_t split : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE("split at " + std::to_string(split));
    wuxsim::FaultKnobs f;
    f.SplitAt = split;
    dev.SetFaults(f);
    dev.ClearRequests();
    std::vector<uint8_t> dest(128, 0xEE);
    EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, dest.data()), -1);
    EXPECT_EQ(dest, std::vector<uint8_t>(128, 0xEE));
    EXPECT_EQ(Requests("blocks").size(), 1u) << Traffic();
  }
}

}  // namespace
}  // namespace blockstest
