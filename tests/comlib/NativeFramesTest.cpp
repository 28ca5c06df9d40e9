// The native register exports put the exact frames on the wire, serial and
// UDP, and deliver the value the device answered.
#include <functional>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

// One row of the table: the export to call, the result it must return, and the single request
// frame the device must have logged. prepare, when set, runs first to seed a register or choose
// the motor type.
struct FrameCase {
  const char* name;
  std::function<void(wuxsim::Device&, ComLib&)> prepare;
  std::function<int(ComLib&)> call;  // returns the export's result (after its own checks)
  int result;
  // The exact bytes the device must have received. They are compared as hex text, so a mismatch
  // prints both frames.
  std::vector<uint8_t> frame;
  // Zero leaves the reply in one datagram. Otherwise the value goes to the device's SplitAt knob
  // on UDP runs only; serial runs never apply it.
  size_t udpSplit = 0;  // a device that sends the reply as two datagrams (16-bit reads)
};

// The table is built once, on first use, as a function-local static. The instantiation below reads
// its size while tests are registered, and every test then indexes the same rows.
const std::vector<FrameCase>& Cases() {
  static const std::vector<FrameCase> cases = {
      {"WriteRegister", {}, [](ComLib& l) { return l.WriteRegister(1, 5, 258); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x04, 0xFB, 0x02, 0xFD, 0x01, 0xFE, 0x00, 0xFF,
              0x00, 0xFF, 0xAA, 0xAA})},
      {"WriteRegister16", {}, [](ComLib& l) { return l.WriteRegister16(1, 5, 258); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x02, 0xFD, 0x02, 0xFD, 0x01, 0xFE, 0xAA, 0xAA})},
      {"WriteRegister16HighBitsDropped", {},
       [](ComLib& l) { return l.WriteRegister16(1, 5, 258 + 65536); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x02, 0xFD, 0x02, 0xFD, 0x01, 0xFE, 0xAA, 0xAA})},
      {"WriteRegisterEscaped300", {}, [](ComLib& l) { return l.WriteRegister(255, 300, -2); }, 1,
       Bytes({0x52, 0x52, 0x52, 0xFF, 0x00, 0xFF, 0x00, 0x2D, 0xD2, 0x04, 0xFB, 0xFE, 0x01, 0xFF, 0x00,
              0xFF, 0x00, 0xFF, 0x00, 0xAA, 0xAA})},
      {"WriteRegister509", {}, [](ComLib& l) { return l.WriteRegister(1, 509, 7); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0xFF, 0x00, 0xFE, 0x01, 0x04, 0xFB, 0x07, 0xF8, 0x00, 0xFF,
              0x00, 0xFF, 0x00, 0xFF, 0xAA, 0xAA})},
      {"WriteRegister254NoEscape", {}, [](ComLib& l) { return l.WriteRegister(1, 254, 1); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0xFE, 0x01, 0x04, 0xFB, 0x01, 0xFE, 0x00, 0xFF, 0x00, 0xFF,
              0x00, 0xFF, 0xAA, 0xAA})},
      {"GetRegister", [](wuxsim::Device& d, ComLib&) { d.SetRegister(7, 0x12345678); },
       [](ComLib& l) {
         // The value is checked inside the call. A wrong value fails the test, while the returned
         // result is still compared with the row's expected 1.
         int32_t v = 0;
         const int r = l.GetRegister(1, 7, &v);
         EXPECT_EQ(v, 0x12345678);
         return r;
       },
       1, Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA})},
      {"GetRegister255", [](wuxsim::Device& d, ComLib&) { d.SetRegister(255, -5); },
       [](ComLib& l) {
         int32_t v = 0;
         const int r = l.GetRegister(1, 255, &v);
         EXPECT_EQ(v, -5);
         return r;
       },
       1, Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0xFF, 0x00, 0x00, 0xFF, 0xAA, 0xAA})},
      {"GetRegister509", [](wuxsim::Device& d, ComLib&) { d.SetRegister(509, 77); },
       [](ComLib& l) {
         int32_t v = 0;
         const int r = l.GetRegister(1, 509, &v);
         EXPECT_EQ(v, 77);
         return r;
       },
       1, Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0xFF, 0x00, 0xFE, 0x01, 0xAA, 0xAA})},
      {"ReadRegister", [](wuxsim::Device& d, ComLib&) { d.SetRegister(9, -123456); },
       [](ComLib& l) { return l.ReadRegister(255, 9); }, -123456,
       Bytes({0x50, 0x50, 0x50, 0xFF, 0x00, 0x09, 0xF6, 0xAA, 0xAA})},
      {"ReadRegisterEscaped", [](wuxsim::Device& d, ComLib&) { d.SetRegister(300, 4242); },
       [](ComLib& l) { return l.ReadRegister(1, 300); }, 4242,
       Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0xFF, 0x00, 0x2D, 0xD2, 0xAA, 0xAA})},
      {"GetRegister16", [](wuxsim::Device& d, ComLib&) { d.SetRegister(7, 0x1234ABCD); },
       [](ComLib& l) {
         // The device holds a 32-bit value, and the 16-bit read must deliver only its low half:
         // 0x1234ABCD gives 0xABCD, which is negative as int16_t.
         int16_t v = 0;
         const int r = l.GetRegister16(1, 7, &v);
         EXPECT_EQ(v, static_cast<int16_t>(0xABCD));
         return r;
       },
       1, Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA}), 17},
      {"GetRegister16Escaped", [](wuxsim::Device& d, ComLib&) { d.SetRegister(300, 0x00011234); },
       [](ComLib& l) {
         // Here the low half 0x1234 is positive, and the 1 in the upper half must not leak into
         // the result.
         int16_t v = 0;
         const int r = l.GetRegister16(1, 300, &v);
         EXPECT_EQ(v, 0x1234);
         return r;
       },
       1, Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0xFF, 0x00, 0x2D, 0xD2, 0xAA, 0xAA}), 19},
      {"ReadRegister16SignExtends", [](wuxsim::Device& d, ComLib&) { d.SetRegister(7, 0x12348000); },
       [](ComLib& l) { return l.ReadRegister16(1, 7); }, -32768,
       Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0x07, 0xF8, 0xAA, 0xAA}), 17},
      {"ReadRegister16Escaped", [](wuxsim::Device& d, ComLib&) { d.SetRegister(400, 0x7FFF); },
       [](ComLib& l) { return l.ReadRegister16(1, 400); }, 0x7FFF,
       Bytes({0x50, 0x50, 0x50, 0x01, 0xFE, 0xFF, 0x00, 0x91, 0x6E, 0xAA, 0xAA}), 17},
      {"PutRegisterVariant17FourBytes", {}, [](ComLib& l) { return l.PutRegister(1, 5, 0x01020304); },
       1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x04, 0xFB, 0x04, 0xFB, 0x03, 0xFC, 0x02, 0xFD,
              0x01, 0xFE, 0xAA, 0xAA})},
      {"PutRegisterVariant1TwoBytes",
       [](wuxsim::Device&, ComLib& l) { EXPECT_EQ(l.SetMotorTypeSelection(70), 0); },
       [](ComLib& l) { return l.PutRegister(1, 5, 0x01020304); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x02, 0xFD, 0x04, 0xFB, 0x03, 0xFC, 0xAA, 0xAA})},
      {"PutRegisterVariant0TwoBytes",
       [](wuxsim::Device&, ComLib& l) { EXPECT_EQ(l.SetMotorTypeSelection(3), 2); },
       [](ComLib& l) { return l.PutRegister(1, 5, 0x01020304); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x02, 0xFD, 0x04, 0xFB, 0x03, 0xFC, 0xAA, 0xAA})},
      {"PutRegisterVariant3FourBytes",
       [](wuxsim::Device&, ComLib& l) { EXPECT_EQ(l.SetMotorTypeSelection(257), 3); },
       [](ComLib& l) { return l.PutRegister(1, 5, -1); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x04, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
              0xFF, 0x00, 0xAA, 0xAA})},
      {"PutRegister16", {}, [](ComLib& l) { return l.PutRegister16(1, 5, 258); }, 1,
       Bytes({0x52, 0x52, 0x52, 0x01, 0xFE, 0x05, 0xFA, 0x02, 0xFD, 0x02, 0xFD, 0x01, 0xFE, 0xAA, 0xAA})},
  };
  return cases;
}

// Parameters are the link and an index into Cases(), so the name generator can look up the row's
// name.
class NativeFrames : public ::testing::TestWithParam<std::tuple<Link, int>> {};

TEST_P(NativeFrames, ExactFrameAndResult) {
  const auto [link, index] = GetParam();
  const FrameCase& c = Cases()[static_cast<size_t>(index)];
  // The address suffix comes from the index (index 0 gives "1.1"), so each case asks for its own
  // address.
  LinkedMotor m(link, OwnAddress("1.") + std::to_string(index + 1));
  ASSERT_TRUE(m.Configured());
  // The split is set before prepare and the call, so the very first reply already comes as two
  // datagrams.
  if (link == Link::Udp && c.udpSplit > 0) {
    wuxsim::FaultKnobs f;
    f.SplitAt = c.udpSplit;
    m.dev.SetFaults(f);
  }
  // prepare runs after the device is linked and its faults are set, so a motor type chosen here is
  // in force for the call.
  if (c.prepare) c.prepare(m.dev, m.lib);
  const int result = c.call(m.lib);
  // Placed after the call, the trace records the traffic as it stands then and is attached to
  // every failure below.
  SCOPED_TRACE(Traffic(m.dev));
  EXPECT_EQ(result, c.result);
  const auto requests = m.dev.Requests();
  // Exactly one request is allowed. A retrying export whose first attempt failed would log more,
  // and this stops the test before the frame comparison.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Hex(requests[0].Frame), Hex(c.frame));
}

// Each test is named from the link's name, an underscore and the row's name.
std::string FrameCaseName(const ::testing::TestParamInfo<std::tuple<Link, int>>& info) {
  return std::string(LinkName(std::get<0>(info.param))) + "_" +
         Cases()[static_cast<size_t>(std::get<1>(info.param))].name;
}

// Combine runs every row on both links, giving twice as many tests as rows.
INSTANTIATE_TEST_SUITE_P(Exports, NativeFrames,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Udp),
                                            ::testing::Range(0, static_cast<int>(Cases().size()))),
                         FrameCaseName);

// A write acknowledged by the device lands in its register map; 16-bit
// writes carry only the low half.
TEST(NativeWrites, ValuesReachTheRegisterMap) {
  LinkedMotor m(Link::Udp, OwnAddress("1.100"));
  ASSERT_TRUE(m.Configured());
  EXPECT_EQ(m.lib.WriteRegister(1, 20, -2), 1);
  EXPECT_EQ(m.lib.WriteRegister16(1, 21, 0x12345678), 1);
  // Register 500 lies above 254 but below the 510 limit, so this write needs an escape and must
  // still succeed.
  EXPECT_EQ(m.lib.WriteRegister(255, 500, 99), 1);
  SCOPED_TRACE(Traffic(m.dev));
  EXPECT_EQ(m.dev.Register(20), -2);
  // WriteRegister16 of 0x12345678 keeps only the low half, so the map holds 0x5678.
  EXPECT_EQ(m.dev.Register(21), 0x5678);
  EXPECT_EQ(m.dev.Register(500), 99);
}

// Over UDP each receive takes one datagram of exactly the count asked: a
// 16-bit read against a device that sends its 19-byte reply whole fails,
// after its 10 attempts.
TEST(NativeUdpDatagrams, SixteenBitReadNeedsSeventeenByteFirstDatagram) {
  LinkedMotor m(Link::Udp, OwnAddress("1.101"));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 5);
  int16_t v = 99;
  // The device sends its 19-byte reply in one datagram, not the 17 bytes the first receive asks
  // for. Each of the ten attempts fails, and v keeps 99 because only a successful read writes it.
  EXPECT_EQ(m.lib.GetRegister16(1, 7, &v), 0);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(m.dev.Requests().size(), 10u) << Traffic(m.dev);
  int32_t w = 0;
  // The 32-bit read on the same link then works. The link stays usable after the failed 16-bit
  // read.
  EXPECT_EQ(m.lib.GetRegister(1, 7, &w), 1);
  EXPECT_EQ(w, 5);
}

}  // namespace
}  // namespace comlibtest
