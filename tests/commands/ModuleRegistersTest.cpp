// Module (netX) registers through the exports of the loaded library, against
// the simulated module: frames, both reply forms, both byte orders.
#include "tests/commands/CommandsFixture.h"

namespace cmdtest {
namespace {

using Form = wuxsim::ModuleHandler::ReplyForm;

constexpr int IpAddress = 0x30000;
constexpr int ModuleCommand = 0x2000000;

class ModuleLink : public Motor, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override { Connect(GetParam()); }
  void SetModule(uint32_t reg, int32_t value) {
    With([&](wuxsim::DeviceState& s) { return s.ModuleRegisters[reg] = value; });
  }
  void Shape(Form form, std::vector<uint8_t> data = {}) {
    With([&](wuxsim::DeviceState&) {
      module_->Form = form;
      module_->DataOverride = data;
      return 0;
    });
  }
};

std::string LinkParamName(const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); }

TEST_P(ModuleLink, ReadRequestFrameIsSeventeenBytesToAddress255) {
  SetModule(IpAddress, 0x0A000001);
  int32_t value = 0;
  ASSERT_EQ(lib.GetNetXRegister(IpAddress, &value), 1) << Traffic();
  EXPECT_EQ(value, 0x0A000001);
  auto reqs = Requests("module");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Hex(reqs[0].Frame), "84 84 84 FF 00 04 FB 00 FF 03 FC 00 FF 00 FF AA AA");
}

// The module answers most significant byte first: GetNetXRegister assembles
// that order, ReadNetXRegister the reverse, and only the short form.
TEST_P(ModuleLink, ReplyFormsAndByteOrders) {
  const bool udp = GetParam() == Link::Udp;
  SetModule(IpAddress, 0x11223344);
  struct Case {
    Form form;
    bool getOk;
    bool readOk;
  };
  // Serial awaits 17 bytes (short form), UDP one datagram of 19 (long form).
  const Case cases[] = {
      {Form::ByLink, true, !udp},
      {Form::Short, !udp, !udp},
      {Form::Long, udp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form == Form::ByLink ? "by link" : c.form == Form::Short ? "short" : "long");
    Shape(c.form);
    int32_t value = 5;
    EXPECT_EQ(lib.GetNetXRegister(IpAddress, &value), c.getOk ? 1 : 0) << Traffic();
    EXPECT_EQ(value, c.getOk ? 0x11223344 : 5);
    DiscardLineInput();
    EXPECT_EQ(lib.ReadNetXRegister(IpAddress), c.readOk ? 0x44332211 : 0) << Traffic();
    if (!udp) {
      EXPECT_TRUE(PortFree());
    }
    DiscardLineInput();
  }
  // Whatever failed before, the link is clean for the next exchange.
  Shape(Form::ByLink);
  int32_t value = 0;
  EXPECT_EQ(lib.GetNetXRegister(IpAddress, &value), 1) << Traffic();
  EXPECT_EQ(value, 0x11223344);
}

// Replies with other data counts: the value is the last four data bytes most
// significant first, or the first four least significant first; a reply that
// announces more than the 128-byte data area holds fails without overrun.
TEST_P(ModuleLink, DataCountsOtherThanFour) {
  const bool udp = GetParam() == Link::Udp;
  std::vector<uint8_t> big(200);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i);
  struct Case {
    const char* name;
    Form form;
    std::vector<uint8_t> data;
    bool getOk;
    int32_t get;
    bool readOk;
    int32_t read;
  };
  std::vector<Case> cases;
  if (udp) {
    // 19 bytes in the short form: five data bytes.
    cases.push_back({"short, 5 bytes", Form::Short, Bytes({1, 2, 3, 4, 5}), true, 0x02030405, true, 0x04030201});
    cases.push_back({"long, 200 bytes", Form::Long, big, false, 0, false, 0});
    cases.push_back({"short, 200 bytes", Form::Short, big, false, 0, false, 0});
  } else {
    // The first receive holds 17 bytes; ReadNetXRegister tops up the rest.
    cases.push_back({"short, 6 bytes", Form::Short, Bytes({1, 2, 3, 4, 5, 6}), false, 0, true, 0x04030201});
    // 17 bytes in the long form: three data bytes.
    cases.push_back({"long, 3 bytes", Form::Long, Bytes({0x0A, 0x0B, 0x0C}), true, 0x000A0B0C, false, 0});
    cases.push_back({"short, 2 bytes", Form::Short, Bytes({0x0A, 0x0B}), false, 0, false, 0});
    cases.push_back({"short, 200 bytes", Form::Short, big, false, 0, false, 0});
    cases.push_back({"long, 200 bytes", Form::Long, big, false, 0, false, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape(c.form, c.data);
    int32_t value = -7;
    EXPECT_EQ(lib.GetNetXRegister(IpAddress, &value), c.getOk ? 1 : 0) << Traffic();
    EXPECT_EQ(value, c.getOk ? c.get : -7);
    DiscardLineInput();
    EXPECT_EQ(lib.ReadNetXRegister(IpAddress), c.readOk ? c.read : 0) << Traffic();
    DiscardLineInput();
  }
  SetModule(IpAddress, 0x01020304);
  Shape(Form::ByLink);
  int32_t value = 0;
  EXPECT_EQ(lib.GetNetXRegister(IpAddress, &value), 1);
  EXPECT_EQ(value, 0x01020304);
}

TEST_P(ModuleLink, WritesGoMostSignificantFirstAndReadBack) {
  ASSERT_EQ(lib.PutNetXRegister(ModuleCommand, 16), 1) << Traffic();
  auto reqs = Requests("module");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Hex(reqs[0].Frame),
            "83 83 83 FF 00 08 F7 02 FD 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 10 EF AA AA");
  ASSERT_EQ(lib.WriteNetXRegister(IpAddress, static_cast<int>(0xC0A80102u)), 1) << Traffic();
  const auto modules = With([](wuxsim::DeviceState& s) { return s.ModuleRegisters; });
  EXPECT_EQ(modules.at(ModuleCommand), 16);
  EXPECT_EQ(static_cast<uint32_t>(modules.at(IpAddress)), 0xC0A80102u);
  int32_t value = 0;
  ASSERT_EQ(lib.GetNetXRegister(IpAddress, &value), 1);
  EXPECT_EQ(static_cast<uint32_t>(value), 0xC0A80102u);
}

TEST_P(ModuleLink, AttemptsPerOperationAgainstASilentModule) {
  wuxsim::FaultKnobs silent;
  silent.Silent = true;
  SetFaults(silent);
  int32_t value = 3;
  struct Case {
    const char* name;
    int (*call)(Library&, int32_t*);
    size_t exchanges;
  };
  const Case cases[] = {
      {"PutNetXRegister", [](Library& l, int32_t*) { return l.PutNetXRegister(IpAddress, 1); }, 10},
      {"WriteNetXRegister", [](Library& l, int32_t*) { return l.WriteNetXRegister(IpAddress, 1); }, 1},
      {"GetNetXRegister", [](Library& l, int32_t* v) { return l.GetNetXRegister(IpAddress, v); }, 1},
      {"ReadNetXRegister", [](Library& l, int32_t*) { return l.ReadNetXRegister(IpAddress); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev.ClearRequests();
    EXPECT_EQ(c.call(lib, &value), 0);
    EXPECT_EQ(Requests("module").size(), c.exchanges) << Traffic();
  }
  EXPECT_EQ(value, 3);
  // Requests lost on the way: PutNetXRegister gets through on its fourth try.
  wuxsim::FaultKnobs lossy;
  lossy.DropFirst = 3;
  SetFaults(lossy);
  dev.ClearRequests();
  EXPECT_EQ(lib.PutNetXRegister(IpAddress, 42), 1);
  EXPECT_EQ(Requests("module").size(), 4u);
  EXPECT_EQ(With([](wuxsim::DeviceState& s) { return s.ModuleRegisters[IpAddress]; }), 42);
}

INSTANTIATE_TEST_SUITE_P(Links, ModuleLink, ::testing::Values(Link::Serial, Link::Udp), LinkParamName);

TEST_F(Motor, ModuleExportsRejectRegistersBelowOneAndANullValue) {
  Connect(Link::Udp);
  int32_t value = 9;
  for (int reg : {0, -1}) {
    EXPECT_EQ(lib.GetNetXRegister(reg, &value), 0);
    EXPECT_EQ(lib.ReadNetXRegister(reg), 0);
    EXPECT_EQ(lib.WriteNetXRegister(reg, 1), 0);
    EXPECT_EQ(lib.PutNetXRegister(reg, 1), 0);
  }
  EXPECT_EQ(lib.GetNetXRegister(IpAddress, nullptr), 0);
  EXPECT_EQ(value, 9);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(dev.Requests().empty()) << Traffic();
}

// With the port kept open over UDP, a reply that comes too late is drained
// after the failed read, so the next read gets its own answer.
TEST_F(Motor, FailedGetOverKeptOpenUdpDrainsTheLateReply) {
  Connect(Link::Udp);
  lib.setCacheStatus(true);
  With([](wuxsim::DeviceState& s) {
    s.ModuleRegisters[0x40000] = 1111;
    s.ModuleRegisters[0x50000] = 2222;
    return 0;
  });
  wuxsim::FaultKnobs late;
  late.ReplyDelayMs = 300;  // beyond the 200 ms a datagram is waited for
  SetFaults(late);
  int32_t value = 0;
  EXPECT_EQ(lib.GetNetXRegister(0x40000, &value), 0);
  SetFaults({});
  EXPECT_EQ(lib.GetNetXRegister(0x50000, &value), 1) << Traffic();
  EXPECT_EQ(value, 2222);
}

}  // namespace
}  // namespace cmdtest
