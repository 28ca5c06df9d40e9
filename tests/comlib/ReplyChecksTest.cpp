// Every byte of an acknowledgement or read reply that the library checks
// fails the attempt when it is wrong; the bytes it does not compare do not.
#include "tests/comlib/ComLib.h"
#include "tests/sim/NativeHandler.h"

namespace comlibtest {
namespace {

enum class Op { Get, Put };

struct CheckCase {
  const char* name;
  Op op;
  int reg;
  int index;  // reply byte that the device corrupts
  uint8_t xorWith;
  bool accepted;
};

// Read reply for a register below 255: 52 52 52 00 FF echo ~echo L ~L
// (d ~d)x4 AA AA; from 255 on an escape pair FF xx stands before the echo.
const CheckCase kCases[] = {
    {"AckFirst", Op::Put, 7, 0, 0x03, false},
    {"AckLast", Op::Put, 7, 2, 0x03, false},  // 11 11 12
    {"ReplyFirstCommand", Op::Get, 7, 0, 0x03, false},
    {"ReplyThirdCommand", Op::Get, 7, 2, 0x03, false},  // 52 52 51
    {"ReplyZero", Op::Get, 7, 3, 0x01, false},
    {"ReplyFF", Op::Get, 7, 4, 0x01, false},
    {"Echo", Op::Get, 7, 5, 0x01, false},
    {"EchoComplementNotCompared", Op::Get, 7, 6, 0x55, true},
    {"Length", Op::Get, 7, 7, 0x01, false},
    {"LengthComplement", Op::Get, 7, 8, 0x01, false},
    {"FirstDataByte", Op::Get, 7, 9, 0x01, false},
    {"FirstDataComplement", Op::Get, 7, 10, 0x01, false},
    {"LastDataComplement", Op::Get, 7, 16, 0x01, false},
    {"FirstEndByte", Op::Get, 7, 17, 0x01, false},
    {"LastEndByte", Op::Get, 7, 18, 0x01, false},
    {"EscapeFirstByte", Op::Get, 300, 5, 0x01, false},
    {"EscapeSecondNotCompared", Op::Get, 300, 6, 0x37, true},
    {"EscapedEcho", Op::Get, 300, 7, 0x01, false},
    {"EscapedEchoComplementNotCompared", Op::Get, 300, 8, 0x01, true},
    {"EscapedLastEndByte", Op::Get, 300, 20, 0x01, false},
};

class ReplyChecks : public ::testing::TestWithParam<std::tuple<Link, int>> {};

TEST_P(ReplyChecks, FailEachAttemptOrAccept) {
  const auto [link, index] = GetParam();
  const CheckCase& c = kCases[index];
  LinkedMotor m(link, OwnAddress("2.") + std::to_string(index + 1));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(c.reg, 0x0A0B0C0D);
  wuxsim::FaultKnobs f;
  f.CorruptIndex = c.index;
  f.CorruptXor = c.xorWith;
  m.dev.SetFaults(f);

  int result = 0;
  int32_t value = -1;
  if (c.op == Op::Get) {
    result = m.lib.GetRegister(1, c.reg, &value);
  } else {
    result = m.lib.PutRegister(1, c.reg, 5);
  }
  SCOPED_TRACE(Traffic(m.dev));
  const size_t exchanges = m.dev.Requests().size();
  if (c.accepted) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(exchanges, 1u);
    if (c.op == Op::Get) {
      EXPECT_EQ(value, 0x0A0B0C0D);
    }
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(exchanges, 10u);
    EXPECT_EQ(value, -1) << "*Value is written only by a successful read";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Native, ReplyChecks,
    ::testing::Combine(::testing::Values(Link::Serial, Link::Udp),
                       ::testing::Range(0, static_cast<int>(std::size(kCases)))),
    [](const ::testing::TestParamInfo<std::tuple<Link, int>>& info) {
      return std::string(LinkName(std::get<0>(info.param))) + "_" + kCases[std::get<1>(info.param)].name;
    });

// The single-attempt operations fail at once on a bad reply.
TEST(ReplyChecksSingle, WriteAndReadFailOnce) {
  LinkedMotor m(Link::Udp, OwnAddress("2.100"));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 1234);
  wuxsim::FaultKnobs f;
  f.CorruptIndex = 2;
  m.dev.SetFaults(f);
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 1), 0);
  EXPECT_EQ(m.lib.WriteRegister16(1, 7, 1), 0);
  EXPECT_EQ(m.lib.ReadRegister(1, 7), 0);
  EXPECT_EQ(m.lib.ReadRegister16(1, 7), 0);
  EXPECT_EQ(m.dev.Requests().size(), 4u) << Traffic(m.dev);
}

// Replies whose length byte differs from the four data bytes the library
// expects. On a serial line a longer reply is topped up; over UDP the first
// datagram must have exactly the count asked.
struct LengthCase {
  const char* name;
  Link link;
  int dataBytes;
  bool sixteenBit;
  bool accepted;
};

const LengthCase kLengths[] = {
    {"SerialSixDataBytes", Link::Serial, 6, false, true},
    {"SerialHundredTwentyEight", Link::Serial, 128, false, true},
    {"SerialHundredTwentyNineRefused", Link::Serial, 129, false, false},
    {"SerialThreeDataBytes16", Link::Serial, 3, true, true},
    {"UdpSixDataBytes", Link::Udp, 6, false, false},
};

class ReplyLength : public ::testing::TestWithParam<int> {};

TEST_P(ReplyLength, TakesTheFirstValueBytes) {
  const LengthCase& c = kLengths[GetParam()];
  LinkedMotor m(c.link, OwnAddress("2.") + std::to_string(120 + GetParam()));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 0x11223344);
  m.dev.With([&](wuxsim::DeviceState& s) { return s.NativeReadDataBytes = c.dataBytes; });
  int result = 0;
  int32_t value = -1;
  if (c.sixteenBit) {
    int16_t v16 = -1;
    result = m.lib.GetRegister16(1, 7, &v16);
    value = v16;
  } else {
    result = m.lib.GetRegister(1, 7, &value);
  }
  SCOPED_TRACE(Traffic(m.dev));
  if (c.accepted) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, c.sixteenBit ? 0x3344 : 0x11223344);
    EXPECT_EQ(m.dev.Requests().size(), 1u);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(m.dev.Requests().size(), 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Native, ReplyLength, ::testing::Range(0, static_cast<int>(std::size(kLengths))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kLengths[info.param].name);
                         });

// A motor that answers reads with only two data bytes, followed on the line
// by four more bytes, so that the library's first receive of 19 bytes is
// met: the value bytes the reply does not carry are delivered as 0.
class TwoDataBytesHandler : public wuxsim::ProtocolHandler {
 public:
  std::string Name() const override { return "native"; }
  wuxsim::HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                              wuxsim::DeviceState& state) override {
    wuxsim::HandleResult r = native_.Handle(data, size, ctx, state);
    if (r.status != wuxsim::HandleResult::Status::Consumed || data[0] != 0x50) return r;
    const int reg = static_cast<int>(state.Log.back().Register);
    r.reply = wuxsim::NativeHandler::ReadReply(reg, wuxsim::NativeHandler::ValueBytes(state.Reg(reg), 2));
    r.reply.insert(r.reply.end(), {0x77, 0x77, 0x77, 0x77});
    return r;
  }

 private:
  wuxsim::NativeHandler native_;
};

TEST(ReplyShorterThanTheValue, MissingBytesAreZero) {
  ComDir dir;
  wuxsim::Device dev(false);
  dev.AddHandler(std::make_unique<TwoDataBytesHandler>());
  dev.AddPty(dir.Com(3));
  dev.SetRegister(7, 0x11223344);
  dev.Start();
  ComLib lib;
  ASSERT_EQ(lib.ConfigureSerial(3, 19200), 1);
  int32_t value = -1;
  EXPECT_EQ(lib.GetRegister(1, 7, &value), 1) << Traffic(dev);
  EXPECT_EQ(value, 0x3344);
  EXPECT_EQ(lib.ReadRegister(1, 7), 0x3344) << Traffic(dev);
}

}  // namespace
}  // namespace comlibtest
