// Safe mode, flash save, factory defaults, reset and the ePLC download
// through the DLL, with the motor's state afterwards.
#include <algorithm>

#include "tests/win32/comlib/ComDll.h"

namespace comlibwin {
namespace {

uint32_t FlashSaves(wuxwin::RemoteMotor& motor) {
  const std::vector<uint8_t> b = motor.Blob("flash_saves");
  return b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

class Commands : public ::testing::TestWithParam<Link> {};

// Seven-byte frames to the link's motor address; each acknowledged 11 11 11
// and acted on by the motor.
TEST_P(Commands, SafeModeAndFlashChangeTheMotor) {
  LinkedMotor m;
  m.Connect(GetParam(), "5.1", 3);
  const int a = m.Target();
  EXPECT_EQ(m.dll.cmd_entersafemode(), 1) << m.Traffic();
  EXPECT_TRUE(m.motor.SafeMode());
  EXPECT_EQ(m.dll.cmd_write_flash(), 1) << m.Traffic();
  EXPECT_EQ(m.dll.cmd_write_flash(), 1) << m.Traffic();
  EXPECT_EQ(m.dll.cmd_exitsafemode(), 1) << m.Traffic();
  EXPECT_FALSE(m.motor.SafeMode());
  EXPECT_EQ(FlashSaves(m.motor), 2u);
  // Reset sends nothing.
  EXPECT_EQ(m.dll.cmd_reset(), 1);

  const auto log = m.motor.Requests();
  ASSERT_EQ(log.size(), 4u) << m.Traffic();
  const std::string address = Hex({static_cast<uint8_t>(a), static_cast<uint8_t>(255 - a)});
  EXPECT_EQ(Hex(log[0].Frame), "54 54 54 " + address + " AA AA");
  EXPECT_EQ(Hex(log[1].Frame), "56 56 56 " + address + " AA AA");
  EXPECT_EQ(Hex(log[3].Frame), "55 55 55 " + address + " AA AA");
  for (const auto& r : log) EXPECT_EQ(Hex(r.Reply), "11 11 11");
}

// A motor that acts but does not answer: one attempt, failure reported.
TEST_P(Commands, UnansweredCommandFailsAfterOneAttempt) {
  LinkedMotor m;
  m.motor.SetFaults({.Silent = true});
  m.Connect(GetParam(), "5.2");
  EXPECT_EQ(m.dll.cmd_entersafemode(), 0);
  EXPECT_EQ(m.dll.cmd_write_flash(), 0);
  ASSERT_TRUE(m.motor.WaitForRequests(2, 2000));
  EXPECT_EQ(m.motor.Requests().size(), 2u) << m.Traffic();
  m.motor.SetFaults({});
  EXPECT_EQ(m.dll.cmd_exitsafemode(), 1) << m.Traffic();
}

INSTANTIATE_TEST_SUITE_P(Links, Commands, ::testing::Values(Link::Com, Link::Udp), LinkParamName);

// The defaults: safe mode, register 2 written with 256 twice, safe mode
// left, with pauses of 2 s between the steps.
TEST(Defaults, SequenceWithItsPausesLeavesTheMotorOutOfSafeMode) {
  LinkedMotor m;
  m.Connect(Link::Com);
  int result = 0;
  const long long ms = wuxtest::ElapsedMs([&] { result = m.dll.cmd_set_defaults(); });
  EXPECT_EQ(result, 1) << m.Traffic();
  std::string kinds;
  for (const auto& r : m.motor.Requests()) {
    kinds += r.Kind;
    if (r.Protocol == "native") {
      kinds += ' ';
      kinds += std::to_string(r.Register);
      kinds += '=';
      kinds += std::to_string(r.Value);
    }
    kinds += ", ";
  }
  EXPECT_EQ(kinds, "entersafemode, write 2=256, write 2=256, exitsafemode, ");
  EXPECT_EQ(m.motor.Register(2), 256);
  EXPECT_FALSE(m.motor.SafeMode());
  EXPECT_GE(ms, 5900);
  EXPECT_LT(ms, 30000);
}

std::vector<uint8_t> Program(size_t size) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

class Eplc : public ::testing::TestWithParam<Link> {};

// A 300-byte program: commands 2 and 7, three blocks of 128 bytes (the last
// filled up with FF), commands 1 and 2; the motor holds the program.
TEST_P(Eplc, ProgramReachesTheMotorInBlocks) {
  LinkedMotor m;
  m.Connect(GetParam(), "6.1");
  const std::vector<uint8_t> program = Program(300);
  EXPECT_EQ(m.dll.Put_ePLC(program.data(), 300), 300) << m.Traffic();
  std::vector<uint8_t> expected(384, 0xFF);
  std::copy(program.begin(), program.end(), expected.begin());
  EXPECT_EQ(m.motor.Blob("eplc_program"), expected);
  EXPECT_EQ(m.motor.Blob("eplc_commands"), (std::vector<uint8_t>{2, 7, 1, 2}));
  const auto blocks = Only(m.motor.Requests("eplc"), "block");
  ASSERT_EQ(blocks.size(), 3u) << m.Traffic();
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(blocks[k].Value, static_cast<int64_t>(k));
    EXPECT_EQ(blocks[k].Frame[0], 0x62);
  }
}

// A negative length is refused: 0, and nothing reaches the motor.
TEST_P(Eplc, NegativeLengthSendsNothing) {
  LinkedMotor m;
  m.Connect(GetParam(), "6.2");
  const uint8_t program[4] = {1, 2, 3, 4};
  EXPECT_EQ(m.dll.Put_ePLC(program, -1), 0);
  EXPECT_EQ(m.dll.Put_ePLC(program, -2147483647 - 1), 0);
  EXPECT_FALSE(m.motor.WaitForRequests(1, 300)) << m.Traffic();
  // The link is fine: a command afterwards goes through.
  EXPECT_EQ(m.dll.Put_ePLC_cmd(2), 1) << m.Traffic();
  EXPECT_EQ(m.motor.Blob("eplc_commands"), std::vector<uint8_t>{2});
}

INSTANTIATE_TEST_SUITE_P(Links, Eplc, ::testing::Values(Link::Com, Link::Udp), LinkParamName);

}  // namespace
}  // namespace comlibwin
