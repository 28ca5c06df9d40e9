// GetProfiData against the simulated motor: the 0x40 request to the target
// address, the fully checked reply, a result of 1 whatever happened, and a
// port that is opened and closed whatever the keep-open flag says.
#include "tests/blocks/BlocksFixture.h"

namespace blockstest {
namespace {

using ProfiData = Motor;

const std::vector<uint8_t> Untouched(12, 0xEE);

TEST_F(ProfiData, CopiesTheDataBytesFromTheTargetAddress) {
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, Bytes({1, 2, 3, 4, 5}));
  Connect(Link::Serial, 7);
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(Hex(dest), "01 02 03 04 05 EE EE EE EE EE EE EE") << Traffic();
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].Frame), "40 40 40 07 F8 AA AA");
}

TEST_F(ProfiData, TwelveBytesFillTheWholeBuffer) {
  const std::vector<uint8_t> data = Pattern(12, 40);
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, data);
  Connect(Link::Serial);
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest, data) << Traffic();
}

TEST_F(ProfiData, ClosesThePortEvenWithTheKeepOpenFlag) {
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, Bytes({9}));
  Connect(Link::Serial);
  ASSERT_EQ(lib.setCacheStatus(true), 1);
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest[0], 9) << Traffic();
  EXPECT_TRUE(PortFree());
}

// Every failure leaves Dest as it was, and the export still says 1.
struct ProfiFault {
  const char* name;
  std::vector<uint8_t> data;
  bool badComplements;
  int corruptIndex;
};

void PrintTo(const ProfiFault& f, std::ostream* os) { *os << f.name; }

class ProfiDataFault : public Motor, public ::testing::WithParamInterface<ProfiFault> {};

TEST_P(ProfiDataFault, ShowsOnlyAsAnUnchangedBuffer) {
  const ProfiFault& c = GetParam();
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, c.data);
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return blocks_->BadComplements = c.badComplements; });
  wuxsim::FaultKnobs f;
  f.CorruptIndex = c.corruptIndex;
  dev.SetFaults(f);
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest, Untouched) << Traffic();
}

std::vector<uint8_t> TwentyBytes() {
  std::vector<uint8_t> twenty = Pattern(20, 1);
  twenty[12] = 0x00;  // where the end byte is looked for after 12 pairs
  return twenty;
}

// Reply with three data bytes: 40 40 40 00 FF 03 FC 01 FE 02 FD 03 FC AA AA.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProfiDataFault,
    ::testing::Values(ProfiFault{"Length20CutTo12", TwentyBytes(), false, -1},
                      ProfiFault{"WrongDataComplements", Bytes({1, 2, 3}), true, -1},
                      ProfiFault{"WrongLengthComplement", Bytes({1, 2, 3}), false, 6},
                      ProfiFault{"WrongEcho", Bytes({1, 2, 3}), false, 1},
                      ProfiFault{"WrongEndByte", Bytes({1, 2, 3}), false, 14}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfiData, WithoutALinkNothingHappens) {
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest, Untouched);
}

// Over UDP the reply must come as a 7-byte datagram and then one of
// 2 L + 2 bytes.
TEST_F(ProfiData, UdpLinkNeedsTwoDatagrams) {
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, Bytes({0xA1, 0xB2}));
  Connect(Link::Udp);
  std::vector<uint8_t> dest = Untouched;
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest, Untouched) << Traffic();

  wuxsim::FaultKnobs f;
  f.SplitAt = 7;
  dev.SetFaults(f);
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(Hex(dest), "A1 B2 EE EE EE EE EE EE EE EE EE EE") << Traffic();
}

}  // namespace
}  // namespace blockstest
