// Which reply bytes the block commands check, one byte corrupted at a time:
// a flash block checks its echo, 00, FF and the end bytes and nothing else;
// the PROFIBUS data read takes at most 12 data bytes, so a reply with 13
// fails at its end bytes.
#include "tests/blocks/BlocksFixture.h"

namespace blockstest {
namespace {

// The flash reply for one block: 93 93 93 00 FF 80 7F, 128 data bytes each
// with its complement, AA AA.
constexpr int FlashEndByte = 7 + 2 * 128;

struct FlashByte {
  const char* name;
  int index;
  int result;
};

void PrintTo(const FlashByte& c, std::ostream* os) { *os << c.name; }

class FlashReplyCheck : public Motor, public ::testing::WithParamInterface<FlashByte> {};

TEST_P(FlashReplyCheck, OnlyEchoHeaderAndEndBytesAreChecked) {
  const FlashByte& c = GetParam();
  SetBlob(wuxsim::FlashBlockHandler::FlashKey, Pattern(128, 9));
  Connect(Link::Serial);
  wuxsim::FaultKnobs f;
  f.CorruptIndex = c.index;  // the start write's acknowledgement is 3 bytes long
  f.CorruptXor = 0x01;
  dev.SetFaults(f);
  std::vector<uint8_t> dest(128, 0xEE);
  EXPECT_EQ(lib.Get_FlashDataBlocks(1, 0, 1, dest.data()), c.result) << Traffic(20);
  EXPECT_EQ(dest, c.result == 1 ? Pattern(128, 9) : std::vector<uint8_t>(128, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(ReplyBytes, FlashReplyCheck,
                         ::testing::Values(FlashByte{"Echo3", 2, -1}, FlashByte{"Zero", 3, -1},
                                           FlashByte{"FF", 4, -1},
                                           FlashByte{"LengthComplement", 6, 1},
                                           FlashByte{"LastDataComplement", FlashEndByte - 1, 1},
                                           FlashByte{"FirstEndByte", FlashEndByte, -1},
                                           FlashByte{"SecondEndByte", FlashEndByte + 1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

using ProfiDataLength = Motor;

// 13 data bytes: twelve pairs are taken, then the 13th data byte (AA) and
// its complement (55) stand where the end bytes should.
TEST_F(ProfiDataLength, ThirteenBytesFailAtTheEndBytes) {
  std::vector<uint8_t> data = Pattern(13, 60);
  data[12] = 0xAA;
  SetBlob(wuxsim::FlashBlockHandler::ProfiDataKey, data);
  Connect(Link::Serial);
  std::vector<uint8_t> dest(16, 0xEE);
  EXPECT_EQ(lib.GetProfiData(dest.data()), 1);
  EXPECT_EQ(dest, std::vector<uint8_t>(16, 0xEE)) << Traffic();
}

}  // namespace
}  // namespace blockstest
