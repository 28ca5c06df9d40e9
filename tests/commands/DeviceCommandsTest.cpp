// Safe mode, flash save, defaults and reset through the exports of the
// loaded library, against the simulated motor.
#include "tests/commands/CommandsFixture.h"

namespace cmdtest {
namespace {

using wuxsim::HandleResult;

// One parameter of FrameCommands: the link to use and the address the simulated motor is given.
struct LinkCase {
  Link link;
  int address;  // the motor's; the Ethernet set-up always selects 255
};

// gtest finds this overload by argument lookup and uses it to print a case in failure messages.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << LinkName(c.link) << ", motor at " << c.address; }

// Names an instance by its link alone, so two cases on the same link would give duplicate names,
// which gtest refuses.
std::string CaseName(const ::testing::TestParamInfo<LinkCase>& info) {
  return LinkName(info.param.link);
}

class FrameCommands : public Motor, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(FrameCommands, SendSevenByteFramesToTheTargetAddressAndChangeTheMotor) {
  const LinkCase c = GetParam();
  Connect(c.link, c.address);
  // The address byte every frame must carry: 255 on UDP, the motor's own on serial.
  const int a = c.link == Link::Udp ? 255 : c.address;

  struct Step {
    const char* name;
    int (*call)(Library&);
    int command;
  };
  const Step steps[] = {
      {"enter", [](Library& l) { return l.cmd_entersafemode(); }, 0x54},
      {"flash", [](Library& l) { return l.cmd_write_flash(); }, 0x56},
      {"flash again", [](Library& l) { return l.cmd_write_flash(); }, 0x56},
      {"exit", [](Library& l) { return l.cmd_exitsafemode(); }, 0x55},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    dev.ClearRequests();
    EXPECT_EQ(s.call(lib), 1) << Traffic();
    auto reqs = Requests();
    ASSERT_EQ(reqs.size(), 1u) << Traffic();
    // Command byte three times, address, its complement, then AA AA; e.g. enter on serial with the
    // motor at 1 gives 54 54 54 01 FE AA AA.
    EXPECT_EQ(Hex(reqs[0].Frame), Hex(Bytes({s.command, s.command, s.command, a, 255 - a, 0xAA, 0xAA})));
    if (s.command == 0x54) {
      EXPECT_TRUE(With([](wuxsim::DeviceState& st) { return st.SafeMode; }));
    }
  }
  // Exit came last, so safe mode must be off again.
  EXPECT_FALSE(With([](wuxsim::DeviceState& st) { return st.SafeMode; }));
  // Both flash commands count, so a repeated save is not merged with the first.
  EXPECT_EQ(With([](wuxsim::DeviceState& st) { return wuxsim::CommandHandler::FlashSaves(st); }), 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, FrameCommands,
                         ::testing::Values(LinkCase{Link::Serial, 1},
                                           LinkCase{Link::Udp, 1}),
                         CaseName);

TEST_F(Motor, FrameCommandsGoToTheAddressSetLast) {
  Connect(Link::Serial, 1);
  EXPECT_EQ(lib.SetAddress(9), 9);
  // The frame goes to 9 (09 F6, 246 being 255 - 9), and the motor at 1 stays quiet, so the call
  // fails.
  EXPECT_EQ(lib.cmd_entersafemode(), 0) << "the motor at 1 must not answer";
  auto reqs = Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Hex(reqs[0].Frame), "54 54 54 09 F6 AA AA");
  lib.SetAddress(1);
  EXPECT_EQ(lib.cmd_entersafemode(), 1);
}

// A wrong, short or missing acknowledgement fails the one exchange; the port
// is closed afterwards unless it is to be kept open.
TEST_F(Motor, BadAcknowledgementFailsWithoutRetryAndClosesThePort) {
  Connect(Link::Serial, 1);
  struct Case {
    const char* name;
    wuxsim::FaultKnobs faults;
  };
  wuxsim::FaultKnobs wrongByte;
  wrongByte.CorruptIndex = 2;  // 11 11 10
  wuxsim::FaultKnobs twoBytes;
  twoBytes.ShortBy = 1;
  wuxsim::FaultKnobs none;
  none.Silent = true;
  const Case cases[] = {{"11 11 10", wrongByte}, {"two bytes", twoBytes}, {"nothing", none}};
  // Each fault is tried with the port closed after every exchange, then with it kept open;
  // PortFree is expected only in the first pass.
  for (bool keepOpen : {false, true}) {
    lib.setCacheStatus(keepOpen);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keepOpen ? ", kept open" : ""));
      SetFaults(c.faults);
      dev.ClearRequests();
      EXPECT_EQ(lib.cmd_write_flash(), 0);
      EXPECT_EQ(lib.cmd_exitsafemode(), 0);
      // Two calls, two requests: each command is sent once even when its acknowledgement is bad.
      EXPECT_EQ(Requests().size(), 2u) << Traffic();
      EXPECT_EQ(PortFree(), !keepOpen);
    }
  }
  SetFaults({});
  // With faults cleared, the port left behind by the failures still serves a command.
  EXPECT_EQ(lib.cmd_entersafemode(), 1) << Traffic();
}

TEST_F(Motor, WithoutALinkResetSucceedsAndEveryDeviceOperationFails) {
  // No set-up: there is no transport yet.
  const uint8_t program[4] = {1, 2, 3, 4};
  int32_t value = 77;
  EXPECT_EQ(lib.cmd_reset(), 1);
  EXPECT_EQ(lib.cmd_entersafemode(), 0);
  EXPECT_EQ(lib.cmd_exitsafemode(), 0);
  EXPECT_EQ(lib.cmd_write_flash(), 0);
  EXPECT_EQ(lib.cmd_set_defaults(), 0);
  EXPECT_EQ(lib.Put_ePLC(program, 4), 0);
  EXPECT_EQ(lib.Put_ePLC_cmd(2), 0);
  EXPECT_EQ(lib.GetNetXRegister(0x30000, &value), 0);
  // A failed read leaves the caller's value untouched.
  EXPECT_EQ(value, 77);
  EXPECT_EQ(lib.ReadNetXRegister(0x30000), 0);
  EXPECT_EQ(lib.WriteNetXRegister(0x30000, 1), 0);
  EXPECT_EQ(lib.PutNetXRegister(0x30000, 1), 0);
}

TEST_F(Motor, ResetSendsNothing) {
  Connect(Link::Udp);
  EXPECT_EQ(lib.cmd_reset(), 1);
  // Gives a stray frame time to arrive before checking that none did.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(dev.Requests().empty()) << Traffic();
}

// ---- The defaults sequence (its pauses of 2000 ms are real) ----

std::string Summary(const std::vector<wuxsim::RequestRecord>& reqs) {
  std::string out;
  for (const auto& r : reqs) {
    if (!out.empty()) out += ", ";
    out += r.Kind;
    // Only native requests carry a register and value; others show just their kind.
    if (r.Protocol != "native") continue;
    // Appended piece by piece: GCC 12 at -O3 takes a literal joined to a
    // temporary string for an overlapping copy (-Wrestrict).
    out += ' ';
    out += std::to_string(r.Register);
    out += '=';
    out += std::to_string(r.Value);
  }
  return out;
}

TEST_F(Motor, SetDefaultsRunsOnceWithTwoSecondPauses) {
  Connect(Link::Serial, 1);
  ArrivalClock clock(dev);
  const auto start = Clock::now();
  EXPECT_EQ(lib.cmd_set_defaults(), 1);
  const int64_t elapsed = MsSince(start);

  auto reqs = Requests();
  EXPECT_EQ(Summary(reqs), "entersafemode, write 2=256, write 2=256, exitsafemode");
  ASSERT_EQ(reqs.size(), 4u);
  // After the command and address pairs, each byte is followed by its complement: register 02,
  // width 04, then 256 as the little-endian bytes 00 01 00 00.
  EXPECT_EQ(Hex(reqs[1].Frame), "52 52 52 01 FE 02 FD 04 FB 00 FF 01 FE 00 FF 00 FF AA AA");
  EXPECT_EQ(reqs[1].Width, 4);
  auto times = clock.Times(4);
  ASSERT_GE(times.size(), 4u);
  // Three gaps between four requests, each one pause of about 2000 ms.
  for (size_t i = 1; i < 4; ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
    EXPECT_GE(gap, 1900) << "pause before request " << i;
    EXPECT_LT(gap, 5000) << "pause before request " << i;
  }
  // Three pauses of 2000 ms make at least 6000 ms.
  EXPECT_GE(elapsed, 6000);
  EXPECT_EQ(dev.Register(2), 256);
  EXPECT_FALSE(With([](wuxsim::DeviceState& st) { return st.SafeMode; }));
}

// Native writes of register 2: the first one is lost on the way back.
class LoseFirstDefaultsWrite : public wuxsim::NativeHandler {
 public:
  HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                      wuxsim::DeviceState& state) override {
    // The base handler acts on the request and logs it; only the reply to the first write of
    // register 2 is then dropped.
    HandleResult r = NativeHandler::Handle(data, size, ctx, state);
    if (r.status == HandleResult::Status::Consumed && !lost_ && state.Log.back().Kind == "write" &&
        state.Log.back().Register == 2) {
      lost_ = true;
      // With no reply, the library sees this write as unanswered.
      r.reply.clear();
    }
    return r;
  }

 private:
  bool lost_ = false;
};

TEST_F(Motor, SetDefaultsIgnoresAFailedFirstWrite) {
  dev.AddHandler(std::make_unique<LoseFirstDefaultsWrite>());
  Connect(Link::Udp);
  EXPECT_EQ(lib.cmd_set_defaults(), 1);
  auto reqs = Requests();
  EXPECT_EQ(Summary(reqs), "entersafemode, write 2=256, write 2=256, exitsafemode");
  ASSERT_EQ(reqs.size(), 4u);
  // The lost reply leaves the first write unanswered, yet the sequence sends the second write and
  // reports success.
  EXPECT_FALSE(reqs[1].Answered);
  EXPECT_TRUE(reqs[2].Answered);
}

TEST_F(Motor, SetDefaultsGivesUpAfterThreeRunsAndLeavesSafeModeAfterEach) {
  Connect(Link::Udp);
  // The flag is set under the device's lock; the lambda returns the assignment only to give With a
  // value.
  With([&](wuxsim::DeviceState&) { return commands->RefuseSafeMode = true; });
  ArrivalClock clock(dev);
  const auto start = Clock::now();
  EXPECT_EQ(lib.cmd_set_defaults(), 0);
  // Three failed runs, each with one pause of at least 2000 ms.
  EXPECT_GE(MsSince(start), 6000);

  auto reqs = Requests();
  EXPECT_EQ(Summary(reqs),
            "entersafemode, exitsafemode, entersafemode, exitsafemode, entersafemode, exitsafemode");
  auto times = clock.Times(6);
  ASSERT_GE(times.size(), 6u);
  // Odd indices are the exits, so each gap is the pause between entering and leaving safe mode
  // within one run.
  for (size_t i = 1; i < 6; i += 2) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
    EXPECT_GE(gap, 1900) << "pause before request " << i;
  }
}

// The re-open between two runs has no handler: a line that has gone away
// reaches the caller as an exception.
class UnlinkAfterSafeMode : public wuxsim::CommandHandler {
 public:
  // Refusing safe mode makes the first run fail, so the sequence goes on to re-open the port for a
  // second run.
  explicit UnlinkAfterSafeMode(std::string link) : link_(std::move(link)) { RefuseSafeMode = true; }
  HandleResult Handle(const uint8_t* data, size_t size, const wuxsim::RequestContext& ctx,
                      wuxsim::DeviceState& state) override {
    HandleResult r = CommandHandler::Handle(data, size, ctx, state);
    // Removing the COM link once the command is handled makes that re-open fail.
    if (r.status == HandleResult::Status::Consumed) unlink(link_.c_str());
    return r;
  }

 private:
  std::string link_;
};

TEST_F(Motor, SetDefaultsPassesOnAFailedReopenBetweenRuns) {
  // Added before Connect, so it sits in front of the standard handlers and sees the safe-mode
  // command first.
  dev.AddHandler(std::make_unique<UnlinkAfterSafeMode>(com_.Com(ComPort)));
  Connect(Link::Serial, 1);
  EXPECT_ANY_THROW(lib.cmd_set_defaults());
  auto reqs = Requests();
  // Only the first run's command reached the motor: the throw ended the sequence before any exit
  // frame or second run.
  ASSERT_EQ(reqs.size(), 1u) << Traffic();
  EXPECT_EQ(reqs[0].Kind, "entersafemode");
}

}  // namespace
}  // namespace cmdtest
