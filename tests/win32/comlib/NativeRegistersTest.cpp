// The native register exports on Windows, over a COM port and over UDP:
// values that go there and back, register numbers from 255 on (the escape
// pair), and what a motor that does not answer costs each export: its
// failure result, its attempts and their time.
#include <functional>

#include "tests/win32/comlib/ComDll.h"

namespace comlibwin {
namespace {

class NativeRegisters : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    m.motor.SetRegister(7, 0x1234ABCD);
    m.motor.SetRegister(400, 0x00018001);
    m.Connect(GetParam(), "1.1");
  }
  // Over UDP every receive takes one datagram of exactly the count asked
  // for: the 16-bit reads take a reply's first 17 bytes, then its last two,
  // so the motor sends them as two datagrams while they run. A serial line
  // carries the reply whole either way.
  void SplitRepliesForSixteenBitReads(bool on) {
    if (GetParam() != Link::Udp) return;
    wuxsim::FaultKnobs split;
    split.SplitAt = on ? 17 : 0;
    m.motor.SetFaults(split);
  }
  LinkedMotor m;
};

TEST_P(NativeRegisters, ValuesGoThereAndBack) {
  ComDll& d = m.dll;
  int32_t v32 = 0;
  int16_t v16 = 0;
  // 32-bit values: one attempt (Write, Read) or up to ten (Put, Get).
  EXPECT_EQ(d.WriteRegister(1, 20, -2), 1);
  EXPECT_EQ(d.PutRegister(1, 21, 0x7FFFFFFF), 1);
  EXPECT_EQ(m.motor.Register(20), -2);
  EXPECT_EQ(m.motor.Register(21), 0x7FFFFFFF);
  EXPECT_EQ(d.ReadRegister(1, 20), -2);
  EXPECT_EQ(d.GetRegister(1, 7, &v32), 1);
  EXPECT_EQ(v32, 0x1234ABCD);
  // 16-bit values: the low half travels, reads give it sign-extended.
  EXPECT_EQ(d.WriteRegister16(1, 22, 0x12345678), 1);
  EXPECT_EQ(d.PutRegister16(1, 23, -3), 1);
  EXPECT_EQ(m.motor.Register(22), 0x5678);
  EXPECT_EQ(m.motor.Register(23) & 0xFFFF, 0xFFFD);
  SplitRepliesForSixteenBitReads(true);
  EXPECT_EQ(d.GetRegister16(1, 7, &v16), 1);
  EXPECT_EQ(v16, static_cast<int16_t>(0xABCD));
  EXPECT_EQ(d.ReadRegister16(1, 400), -32767);
  SplitRepliesForSixteenBitReads(false);
  // Address 255 is every motor's.
  EXPECT_EQ(d.WriteRegister(255, 24, 5), 1);
  EXPECT_EQ(m.motor.Register(24), 5);
  SCOPED_TRACE(m.Traffic());
  const auto log = m.motor.Requests();
  EXPECT_EQ(log.size(), 9u);
  for (const auto& r : log) EXPECT_TRUE(r.Answered) << Hex(r.Frame);
}

// Register numbers from 255 to 509 travel as FF 00 and the rest; the reply
// names the register the same way.
TEST_P(NativeRegisters, NumbersFrom255OnTravelAsEscapePair) {
  ComDll& d = m.dll;
  EXPECT_EQ(d.WriteRegister(255, 300, -2), 1);
  EXPECT_EQ(d.PutRegister(1, 509, 7), 1);
  EXPECT_EQ(d.WriteRegister(1, 254, 1), 1);
  EXPECT_EQ(d.WriteRegister(1, 255, 9), 1);
  EXPECT_EQ(m.motor.Register(300), -2);
  EXPECT_EQ(m.motor.Register(509), 7);
  EXPECT_EQ(m.motor.Register(254), 1);
  EXPECT_EQ(m.motor.Register(255), 9);
  EXPECT_EQ(d.ReadRegister(1, 300), -2);
  int32_t v = 0;
  EXPECT_EQ(d.GetRegister(1, 509, &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(d.GetRegister(1, 255, &v), 1);
  EXPECT_EQ(v, 9);
  SplitRepliesForSixteenBitReads(true);
  EXPECT_EQ(d.ReadRegister16(1, 400), -32767);
  SplitRepliesForSixteenBitReads(false);
  const auto log = m.motor.Requests("native");
  ASSERT_EQ(log.size(), 8u) << m.Traffic();
  EXPECT_EQ(Hex(log[0].Frame), "52 52 52 FF 00 FF 00 2D D2 04 FB FE 01 FF 00 FF 00 FF 00 AA AA");
  EXPECT_EQ(Hex(log[1].Frame), "52 52 52 01 FE FF 00 FE 01 04 FB 07 F8 00 FF 00 FF 00 FF AA AA");
  EXPECT_EQ(Hex(log[2].Frame), "52 52 52 01 FE FE 01 04 FB 01 FE 00 FF 00 FF 00 FF AA AA");
  EXPECT_EQ(Hex(log[3].Frame), "52 52 52 01 FE FF 00 00 FF 04 FB 09 F6 00 FF 00 FF 00 FF AA AA");
  EXPECT_EQ(Hex(log[4].Frame), "50 50 50 01 FE FF 00 2D D2 AA AA");
  EXPECT_EQ(Hex(log[6].Frame), "50 50 50 01 FE FF 00 00 FF AA AA");
  EXPECT_EQ(Hex(log[7].Frame), "50 50 50 01 FE FF 00 91 6E AA AA");
  // Beyond one escape: refused before anything is sent.
  m.motor.ClearRequests();
  v = 42;
  EXPECT_EQ(d.GetRegister(1, 510, &v), 0);
  EXPECT_EQ(d.WriteRegister(1, 765, 1), 0);
  EXPECT_EQ(d.ReadRegister(1, 0), 0);
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(m.motor.Requests().empty()) << m.Traffic();
}

INSTANTIATE_TEST_SUITE_P(Links, NativeRegisters, ::testing::Values(Link::Com, Link::Udp), LinkParamName);

// ---- A motor that does not answer ----

struct SilentCase {
  const char* name;
  std::function<int(ComDll&, int32_t&)> call;
  size_t attempts;
};

const std::vector<SilentCase>& SilentCases() {
  static const std::vector<SilentCase> cases = {
      {"GetRegister", [](ComDll& d, int32_t& v) { return d.GetRegister(1, 7, &v); }, 10},
      {"PutRegister", [](ComDll& d, int32_t&) { return d.PutRegister(1, 8, 3); }, 10},
      {"ReadRegister", [](ComDll& d, int32_t&) { return d.ReadRegister(1, 7); }, 1},
      {"WriteRegister16", [](ComDll& d, int32_t&) { return d.WriteRegister16(1, 8, 3); }, 1},
  };
  return cases;
}

class SilentMotor : public ::testing::TestWithParam<std::tuple<Link, int>> {};

// Each attempt waits its time-out: a datagram's 200 ms over UDP, 200 ms and
// a millisecond a byte on the line at 19200 baud. The ten attempts of the
// retrying exports take 2 s at least; an upper bound far above the 2.4 s
// they take keeps a loaded machine from failing the test.
TEST_P(SilentMotor, FailsAfterItsAttemptsAndTheirTimeOuts) {
  const auto [link, index] = GetParam();
  const SilentCase& c = SilentCases()[static_cast<size_t>(index)];
  LinkedMotor m;
  m.motor.SetRegister(7, 99);
  m.motor.SetFaults({.Silent = true});
  m.Connect(link, "2." + std::to_string(index + 1));
  int32_t value = -5;
  int result = -1;
  const long long ms = wuxtest::ElapsedMs([&] { result = c.call(m.dll, value); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(value, -5);
  ASSERT_TRUE(m.motor.WaitForRequests(c.attempts, 2000)) << m.Traffic();
  EXPECT_EQ(m.motor.Requests().size(), c.attempts) << m.Traffic();
  EXPECT_GE(ms, 200LL * static_cast<long long>(c.attempts) - 50);
  EXPECT_LT(ms, 3000LL * static_cast<long long>(c.attempts) + 3000);

  // Once the motor answers, the same link works.
  m.motor.SetFaults({});
  EXPECT_EQ(m.dll.GetRegister(1, 7, &value), 1) << m.Traffic();
  EXPECT_EQ(value, 99);
}

INSTANTIATE_TEST_SUITE_P(Exports, SilentMotor,
                         ::testing::Combine(::testing::Values(Link::Com, Link::Udp),
                                            ::testing::Range(0, static_cast<int>(SilentCases().size()))),
                         [](const ::testing::TestParamInfo<std::tuple<Link, int>>& info) {
                           return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                  SilentCases()[static_cast<size_t>(std::get<1>(info.param))].name;
                         });

// Every request starts clean: an acknowledgement that came twice, or after
// its exchange gave up, waits in the driver's input queue (PurgeComm clears
// it) or in the socket, and must not be taken for the next write's, which a
// silent motor does not answer. The port is kept open, so that the stale
// bytes stay where they arrived.
struct StaleCase {
  Link link;
  bool late;  // else the acknowledgement comes twice
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << LinkName(c.link) << (c.late ? ", late" : ", twice"); }

class StaleAnswer : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleAnswer, IsNotTakenForTheNextRequest) {
  const StaleCase c = GetParam();
  LinkedMotor m;
  m.motor.SetRegister(7, 77);
  m.Connect(c.link, "4.1");
  ASSERT_EQ(m.dll.setCacheStatus(1), 1);
  wuxsim::FaultKnobs once;
  if (c.late) {
    once.LateReplies = 1;
    once.LateByMs = 400;  // the write waits 200 ms and a few for its three bytes
  } else {
    once.RepeatReplies = 1;
  }
  m.motor.SetFaults(once);
  (void)m.dll.WriteRegister(1, 8, 1);
  // Until the stale bytes have arrived.
  Sleep(c.late ? 1500 : 500);
  m.motor.SetFaults({.Silent = true});
  EXPECT_EQ(m.dll.WriteRegister(1, 8, 2), 0) << "a stale acknowledgement was taken\n" << m.Traffic();
  EXPECT_EQ(m.dll.PutRegister16(1, 8, 3), 0) << "a stale acknowledgement was taken\n" << m.Traffic();
  m.motor.SetFaults({});
  int32_t value = 0;
  EXPECT_EQ(m.dll.GetRegister(1, 7, &value), 1) << m.Traffic();
  EXPECT_EQ(value, 77);
}

INSTANTIATE_TEST_SUITE_P(Links, StaleAnswer,
                         ::testing::Values(StaleCase{Link::Com, false}, StaleCase{Link::Com, true},
                                           StaleCase{Link::Udp, false}, StaleCase{Link::Udp, true}),
                         [](const ::testing::TestParamInfo<StaleCase>& info) {
                           return std::string(LinkName(info.param.link)) + (info.param.late ? "_Late" : "_Repeated");
                         });

// A motor that loses its first requests: the retrying export gets through on
// its fourth attempt with the same frame each time.
TEST(LossyMotor, GetRegisterRetriesUntilAnswered) {
  LinkedMotor m;
  m.motor.SetRegister(7, 4321);
  wuxsim::FaultKnobs lose;
  lose.DropFirst = 3;
  m.motor.SetFaults(lose);
  m.Connect(Link::Com);
  int32_t v = 0;
  EXPECT_EQ(m.dll.GetRegister(1, 7, &v), 1) << m.Traffic();
  EXPECT_EQ(v, 4321);
  const auto log = m.motor.Requests();
  ASSERT_EQ(log.size(), 4u) << m.Traffic();
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Dropped, i < 3) << i;
    EXPECT_EQ(Hex(log[i].Frame), "50 50 50 01 FE 07 F8 AA AA");
  }
}

}  // namespace
}  // namespace comlibwin
