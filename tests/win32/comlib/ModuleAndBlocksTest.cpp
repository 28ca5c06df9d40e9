// The add-on module's registers (netX), the motor's flash blocks, the module
// information and the PROFIBUS data read through the DLL.
#include "tests/win32/comlib/ComDll.h"

namespace comlibwin {
namespace {

constexpr int IpAddress = 0x30000;
constexpr int ModuleCommand = 0x2000000;

class ModuleRegisters : public ::testing::TestWithParam<Link> {};

// Register numbers and values travel most significant byte first, to the
// module's address 255. GetNetXRegister reads the value in that order;
// ReadNetXRegister takes the short reply of a serial link only and reads
// its bytes the other way round (over UDP the module answers in the long
// form, which it refuses).
TEST_P(ModuleRegisters, WritesAndReadsOfTheModule) {
  const bool udp = GetParam() == Link::Udp;
  LinkedMotor m;
  m.Connect(GetParam(), "7.1");
  ComDll& d = m.dll;
  ASSERT_EQ(d.PutNetXRegister(ModuleCommand, 16), 1) << m.Traffic();
  ASSERT_EQ(d.WriteNetXRegister(IpAddress, 0x11223344), 1) << m.Traffic();
  EXPECT_EQ(m.motor.ModuleRegister(ModuleCommand), 16);
  EXPECT_EQ(m.motor.ModuleRegister(IpAddress), 0x11223344);
  int32_t value = 0;
  EXPECT_EQ(d.GetNetXRegister(IpAddress, &value), 1) << m.Traffic();
  EXPECT_EQ(value, 0x11223344);
  EXPECT_EQ(d.ReadNetXRegister(IpAddress), udp ? 0 : 0x44332211) << m.Traffic();

  const auto log = m.motor.Requests("module");
  ASSERT_EQ(log.size(), 4u) << m.Traffic();
  EXPECT_EQ(Hex(log[0].Frame), "83 83 83 FF 00 08 F7 02 FD 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 10 EF AA AA");
  EXPECT_EQ(Hex(log[2].Frame), "84 84 84 FF 00 04 FB 00 FF 03 FC 00 FF 00 FF AA AA");
  // Refused before anything is sent.
  m.motor.ClearRequests();
  EXPECT_EQ(d.GetNetXRegister(0, &value), 0);
  EXPECT_EQ(d.PutNetXRegister(-1, 1), 0);
  EXPECT_EQ(d.GetNetXRegister(IpAddress, nullptr), 0);
  EXPECT_FALSE(m.motor.WaitForRequests(1, 200)) << m.Traffic();
}

// A module that does not answer: Put tries ten times, the others once.
TEST_P(ModuleRegisters, SilentModuleFailsAfterTheAttempts) {
  LinkedMotor m;
  m.motor.SetFaults({.Silent = true});
  m.Connect(GetParam(), "7.2");
  int32_t value = 3;
  EXPECT_EQ(m.dll.PutNetXRegister(IpAddress, 1), 0);
  ASSERT_TRUE(m.motor.WaitForRequests(10, 2000));
  EXPECT_EQ(m.dll.GetNetXRegister(IpAddress, &value), 0);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(m.motor.Requests("module").size(), 11u) << m.Traffic();
}

INSTANTIATE_TEST_SUITE_P(Links, ModuleRegisters, ::testing::Values(Link::Com, Link::Udp), LinkParamName);

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i + static_cast<size_t>(seed)) % 251);
  return out;
}

// Flash blocks: the start offset written to register 271, then one 0x93
// request per 128-byte block; the caller's buffer is filled only when every
// block arrived. (Serial only: a block's reply is longer than the datagram
// the UDP link takes.)
TEST(FlashBlocks, StartOffsetThenOneRequestPerBlock) {
  LinkedMotor m;
  const std::vector<uint8_t> flash = Pattern(2048, 0);
  m.motor.SetBlob("flash", flash);
  m.Connect(Link::Com);
  std::vector<uint8_t> dest(384, 0xEE);
  ASSERT_EQ(m.dll.Get_FlashDataBlocks(1, 0x40, 3, dest.data()), 1) << m.Traffic();
  EXPECT_EQ(dest, std::vector<uint8_t>(flash.begin() + 0x40, flash.begin() + 0x40 + 384));
  const auto log = m.motor.Requests();
  ASSERT_EQ(log.size(), 4u) << m.Traffic();
  EXPECT_EQ(log[0].Kind, "write");
  EXPECT_EQ(log[0].Register, 271);
  EXPECT_EQ(log[0].Value, 0x40);
  EXPECT_EQ(Hex(log[1].Frame), "93 93 93 01 FE 03 FC 80 7F 00 FF 00 FF AA AA");
  EXPECT_EQ(Hex(log[3].Frame), "93 93 93 01 FE 03 FC 80 7F 01 FE 00 FF AA AA");

  // A block that goes unanswered fails the read, leaves the buffer as it was
  // and ends the requests.
  m.motor.SetFaults({.Silent = true});
  m.motor.ClearRequests();
  std::vector<uint8_t> untouched(256, 0xEE);
  EXPECT_EQ(m.dll.Get_FlashDataBlocks(1, 0, 2, untouched.data()), -1) << m.Traffic();
  EXPECT_EQ(untouched, std::vector<uint8_t>(256, 0xEE));
  EXPECT_EQ(m.motor.Requests("blocks").size(), 1u) << m.Traffic();
}

// Module information: the request 5F to address 255, the first two data bytes
// of the reply. PROFIBUS data: the request 40 to the motor's address, up to
// 12 data bytes copied; a failed read leaves the buffer and still gives 1.
TEST(ModuleInfoAndProfiData, ReadFromTheMotor) {
  LinkedMotor m;
  m.motor.SetBlob("module_info", {0x12, 0x34, 0x56});
  m.motor.SetBlob("profi_data", {1, 2, 3, 4, 5});
  m.Connect(Link::Com, "7.3", 7);
  uint8_t info0 = 0xEE, info1 = 0xEE;
  EXPECT_EQ(m.dll.GetModuleInfo(&info0, &info1), 1) << m.Traffic();
  EXPECT_EQ(info0, 0x12);
  EXPECT_EQ(info1, 0x34);
  std::vector<uint8_t> dest(12, 0xEE);
  EXPECT_EQ(m.dll.GetProfiData(dest.data()), 1);
  EXPECT_EQ(Hex(dest), "01 02 03 04 05 EE EE EE EE EE EE EE") << m.Traffic();
  const auto log = m.motor.Requests("blocks");
  ASSERT_EQ(log.size(), 2u) << m.Traffic();
  EXPECT_EQ(Hex(log[0].Frame), "5F 5F 5F FF 00 AA AA");
  EXPECT_EQ(Hex(log[1].Frame), "40 40 40 07 F8 AA AA");

  wuxsim::FaultKnobs wrongEcho;
  wrongEcho.CorruptIndex = 1;
  m.motor.SetFaults(wrongEcho);
  std::vector<uint8_t> untouched(12, 0xEE);
  EXPECT_EQ(m.dll.GetProfiData(untouched.data()), 1);
  EXPECT_EQ(untouched, std::vector<uint8_t>(12, 0xEE));
  EXPECT_EQ(m.dll.GetModuleInfo(&info0, &info1), -11) << "the second echo byte is wrong";
}

}  // namespace
}  // namespace comlibwin
