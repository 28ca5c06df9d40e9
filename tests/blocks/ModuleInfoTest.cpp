// GetModuleInfo against the simulated motor: the 0x5F request to address
// 255, the step codes of its failures, and the port it leaves open.
#include "tests/blocks/BlocksFixture.h"

namespace blockstest {
namespace {

using ModuleInfo = Motor;

TEST_F(ModuleInfo, DeliversTheFirstTwoDataBytesAndLeavesThePortOpen) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34, 0x56}));
  Connect(Link::Serial);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  ASSERT_EQ(lib.GetModuleInfo(&info0, &info1), 1) << Traffic();
  EXPECT_EQ(info0, 0x12);
  EXPECT_EQ(info1, 0x34);
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].Frame), "5F 5F 5F FF 00 AA AA");
  // Never closed, whatever the keep-open flag says.
  EXPECT_FALSE(PortFree());
}

TEST_F(ModuleInfo, ByteTheReplyDidNotCarryIsZero) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x77}));
  Connect(Link::Serial);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  ASSERT_EQ(lib.GetModuleInfo(&info0, &info1), 1) << Traffic();
  EXPECT_EQ(info0, 0x77);
  EXPECT_EQ(info1, 0x00);
}

// Each checked reply byte has a code of its own; the outputs stay as they
// were. Reply: 5F 5F 5F 00 FF 02 FD 12 ED 34 CB AA AA.
struct CorruptByte {
  int index;
  int result;
};

void PrintTo(const CorruptByte& c, std::ostream* os) { *os << "byte " << c.index << " -> " << c.result; }

class ModuleInfoCorrupt : public Motor, public ::testing::WithParamInterface<CorruptByte> {};

TEST_P(ModuleInfoCorrupt, EachCheckedByteReportsItsOwnCode) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34}));
  Connect(Link::Serial);
  wuxsim::FaultKnobs f;
  f.CorruptIndex = GetParam().index;
  dev.SetFaults(f);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), GetParam().result) << Traffic();
  EXPECT_EQ(info0, 0xEE);
  EXPECT_EQ(info1, 0xEE);
}

INSTANTIATE_TEST_SUITE_P(ReplyBytes, ModuleInfoCorrupt,
                         ::testing::Values(CorruptByte{0, -10}, CorruptByte{1, -11}, CorruptByte{2, -12},
                                           CorruptByte{3, -305}, CorruptByte{4, -306},
                                           CorruptByte{11, -307}, CorruptByte{12, -308}),
                         [](const auto& info) { return "Byte" + std::to_string(info.param.index); });

TEST_F(ModuleInfo, ReplyEndingAfterTheEchoClearsBothOutputs) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34}));
  Connect(Link::Serial);
  wuxsim::FaultKnobs f;
  f.ShortBy = 10;  // only 5F 5F 5F leaves the device
  dev.SetFaults(f);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), -1) << Traffic();
  EXPECT_EQ(info0, 0);
  EXPECT_EQ(info1, 0);
}

TEST_F(ModuleInfo, SilentDeviceIsTheShortEchoCode) {
  Connect(Link::Serial);
  wuxsim::FaultKnobs f;
  f.Silent = true;
  dev.SetFaults(f);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), -300);
  EXPECT_EQ(info0, 0xEE);
  EXPECT_EQ(info1, 0xEE);
}

// 100 pairs are taken of a 150-byte reply; the 101st data byte then stands
// where the first end byte should, and its complement after it.
class ModuleInfoOverlong : public Motor, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ModuleInfoOverlong, ReplyIsCutAtOneHundredBytes) {
  std::vector<uint8_t> info = Pattern(150, 1);
  info[100] = static_cast<uint8_t>(GetParam().first);
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, info);
  Connect(Link::Serial);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), GetParam().second) << Traffic();
}

INSTANTIATE_TEST_SUITE_P(DataByte100, ModuleInfoOverlong,
                         ::testing::Values(std::pair{0x00, -307}, std::pair{0xAA, -308}),
                         [](const auto& info) { return "Byte100Is" + std::to_string(info.param.first); });

TEST_F(ModuleInfo, MissingOutputIsTheStoreCode) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34}));
  Connect(Link::Serial);
  uint8_t info0 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, nullptr), -400);
  EXPECT_EQ(info0, 0xEE);
}

TEST_F(ModuleInfo, WithoutALinkOpeningFails) {
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), -100);
  EXPECT_EQ(info0, 0xEE);
}

// Over UDP the whole reply in one datagram fails the three-byte echo; an
// echo sent on its own passes, and then the ring runs dry.
TEST_F(ModuleInfo, UdpLinkNeedsTheEchoAloneAndThenRunsDry) {
  SetBlob(wuxsim::FlashBlockHandler::ModuleInfoKey, Bytes({0x12, 0x34}));
  Connect(Link::Udp);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), -300) << Traffic();
  EXPECT_EQ(info0, 0xEE);

  wuxsim::FaultKnobs f;
  f.SplitAt = 3;
  dev.SetFaults(f);
  EXPECT_EQ(lib.GetModuleInfo(&info0, &info1), -1) << Traffic();
  EXPECT_EQ(info0, 0);
  EXPECT_EQ(info1, 0);
}

}  // namespace
}  // namespace blockstest
