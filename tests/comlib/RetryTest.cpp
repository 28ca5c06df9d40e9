// Attempt counts: the retrying operations make at most 10 exchanges, the
// single-attempt ones exactly one, against a silent device and one that
// loses the first K requests.
#include <functional>

#include "tests/comlib/ComLib.h"

namespace comlibtest {
namespace {

struct OpCase {
  const char* name;
  std::function<int(ComLib&)> call;
  size_t attempts;
};

const std::vector<OpCase>& Ops() {
  static const std::vector<OpCase> ops = {
      {"GetRegister", [](ComLib& l) { int32_t v = 0; return l.GetRegister(1, 7, &v); }, 10},
      {"GetRegister16", [](ComLib& l) { int16_t v = 0; return l.GetRegister16(1, 7, &v); }, 10},
      {"PutRegister", [](ComLib& l) { return l.PutRegister(1, 7, 3); }, 10},
      {"PutRegister16", [](ComLib& l) { return l.PutRegister16(1, 7, 3); }, 10},
      {"WriteRegister", [](ComLib& l) { return l.WriteRegister(1, 7, 3); }, 1},
      {"WriteRegister16", [](ComLib& l) { return l.WriteRegister16(1, 7, 3); }, 1},
      {"ReadRegister", [](ComLib& l) { return l.ReadRegister(1, 7); }, 1},
      {"ReadRegister16", [](ComLib& l) { return l.ReadRegister16(1, 7); }, 1},
  };
  return ops;
}

class SilentDevice : public ::testing::TestWithParam<std::tuple<Link, int>> {};

TEST_P(SilentDevice, AttemptsThenFailure) {
  const auto [link, index] = GetParam();
  const OpCase& op = Ops()[static_cast<size_t>(index)];
  LinkedMotor m(link, OwnAddress("3.") + std::to_string(index + 1));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 99);
  wuxsim::FaultKnobs f;
  f.Silent = true;
  m.dev.SetFaults(f);
  EXPECT_EQ(op.call(m.lib), 0);
  EXPECT_EQ(m.dev.Requests().size(), op.attempts) << Traffic(m.dev);
  // The link is usable again once the device answers.
  m.dev.SetFaults({});
  m.dev.ClearRequests();
  m.dev.SetRegister(7, 99);  // a silent device still acts on writes
  int32_t v = 0;
  EXPECT_EQ(m.lib.GetRegister(1, 7, &v), 1) << Traffic(m.dev);
  EXPECT_EQ(v, 99);
}

INSTANTIATE_TEST_SUITE_P(Native, SilentDevice,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Udp),
                                            ::testing::Range(0, static_cast<int>(Ops().size()))),
                         [](const ::testing::TestParamInfo<std::tuple<Link, int>>& info) {
                           return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                  Ops()[static_cast<size_t>(std::get<1>(info.param))].name;
                         });

struct DropCase {
  const char* name;
  bool write;  // PutRegister, else GetRegister
  int dropFirst;
  bool succeeds;
};

const DropCase kDrops[] = {
    {"GetAfterThreeLost", false, 3, true},
    {"GetOnTenthAttempt", false, 9, true},
    {"GetAllTenLost", false, 10, false},
    {"PutOnTenthAttempt", true, 9, true},
    {"PutAllTenLost", true, 10, false},
};

class LossyDevice : public ::testing::TestWithParam<std::tuple<Link, int>> {};

TEST_P(LossyDevice, RetriesUntilAnswered) {
  const auto [link, index] = GetParam();
  const DropCase& c = kDrops[index];
  LinkedMotor m(link, OwnAddress("3.") + std::to_string(50 + index));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 4321);
  wuxsim::FaultKnobs f;
  f.DropFirst = c.dropFirst;
  m.dev.SetFaults(f);
  int32_t value = -1;
  const int result = c.write ? m.lib.PutRegister(1, 7, 777) : m.lib.GetRegister(1, 7, &value);
  SCOPED_TRACE(Traffic(m.dev));
  EXPECT_EQ(result, c.succeeds ? 1 : 0);
  const auto requests = m.dev.Requests();
  ASSERT_EQ(requests.size(), c.succeeds ? static_cast<size_t>(c.dropFirst + 1) : 10u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].Dropped, static_cast<int>(i) < c.dropFirst) << "request " << i;
    EXPECT_EQ(Hex(requests[i].Frame), Hex(requests[0].Frame)) << "every attempt sends the same frame";
  }
  if (c.write) {
    EXPECT_EQ(m.dev.Register(7), c.succeeds ? 777 : 4321);
  } else {
    EXPECT_EQ(value, c.succeeds ? 4321 : -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Native, LossyDevice,
                         ::testing::Combine(::testing::Values(Link::Serial, Link::Udp),
                                            ::testing::Range(0, static_cast<int>(std::size(kDrops)))),
                         [](const ::testing::TestParamInfo<std::tuple<Link, int>>& info) {
                           return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                  kDrops[std::get<1>(info.param)].name;
                         });

// A single-attempt write whose request is lost reports failure and leaves
// the register alone.
TEST(LossyDeviceSingle, WriteRegisterDoesNotRetry) {
  LinkedMotor m(Link::Udp, OwnAddress("3.90"));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 1);
  wuxsim::FaultKnobs f;
  f.DropFirst = 1;
  m.dev.SetFaults(f);
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 2), 0);
  EXPECT_EQ(m.dev.Register(7), 1);
  EXPECT_EQ(m.lib.WriteRegister(1, 7, 2), 1);
  EXPECT_EQ(m.dev.Register(7), 2);
  EXPECT_EQ(m.dev.Requests().size(), 2u) << Traffic(m.dev);
}

}  // namespace
}  // namespace comlibtest

namespace comlibtest {
namespace {

// When the port cannot be opened at all, the re-open after the failed
// attempt throws inside the retrying and writing operations; their exports
// report the failure like the reads without re-open, and nothing reaches the
// caller as an exception.
TEST(ReopenFailure, EndsInTheFailureResult) {
  ComDir dir;  // holds no COM5
  ComLib lib;
  ASSERT_EQ(lib.ConfigureSerial(5, 19200), 1);
  int32_t v = 7;
  EXPECT_EQ(lib.GetRegister(1, 1, &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(lib.PutRegister(1, 1, 1), 0);
  EXPECT_EQ(lib.WriteRegister(1, 1, 1), 0);
  EXPECT_EQ(lib.ReadRegister(1, 1), 0);
  EXPECT_EQ(lib.ReadRegister16(1, 1), 0);
  EXPECT_EQ(lib.OpenPort(), 0);
}

// The transfer engine writes the address register, then talks to the new
// address: the device takes it once its acknowledgement has gone out.
TEST(AddressRegister, DeviceFollowsAfterAcknowledging) {
  LinkedMotor m(Link::Udp, OwnAddress("3.91"));
  ASSERT_TRUE(m.Configured());
  m.dev.SetRegister(7, 70);
  EXPECT_EQ(m.lib.WriteRegister(1, 150, 9), 1);
  for (int i = 0; i < 100 && m.dev.Address() != 9; ++i) usleep(1000);
  EXPECT_EQ(m.dev.Address(), 9);
  EXPECT_EQ(m.lib.SetAddress(9), 9);
  EXPECT_EQ(m.lib.ReadRegister(1, 7), 0);
  EXPECT_EQ(m.lib.ReadRegister(9, 7), 70);
  EXPECT_EQ(m.lib.ReadRegister(255, 7), 70);
}

}  // namespace
}  // namespace comlibtest
