// Modbus RTU on a COM port (CRC-16 low byte first, the plain and the Siemens
// numbering), Modbus frames over UDP to port 502 of the motor's address, and
// the data-block upload, through the DLL.
#include "tests/win32/comlib/ComDll.h"
#include "tests/win32/support/OwnAddress.h"

namespace comlibwin {
namespace {

std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

// Register R is the word pair at 2 R (Siemens: 2 R + 40000); a 32-bit value
// travels low word first.
TEST(ModbusRtu, FramesWithTheirCrcAndBothNumberings) {
  LinkedMotor m;
  m.motor.SetRegister(100, 0x12345678);
  m.motor.SetRegister(20100, 0x0A0B0C0D);
  m.Connect(Link::Com, "8.1", 9);
  EXPECT_EQ(m.dll.ReadRegisterModBus(9, 100), 0x12345678) << m.Traffic();
  EXPECT_EQ(m.dll.WriteRegisterModBus(9, 101, -2), 1) << m.Traffic();
  EXPECT_EQ(m.motor.Register(101), -2);
  EXPECT_EQ(m.dll.ReadRegisterModBus(9, 101), -2) << m.Traffic();
  EXPECT_EQ(m.dll.ReadRegisterModBusSiemens(9, 100), 0x0A0B0C0D) << m.Traffic();
  EXPECT_EQ(m.dll.WriteRegisterModBusSiemens(9, 101, 77), 1) << m.Traffic();
  EXPECT_EQ(m.motor.Register(20101), 77);

  const auto log = m.motor.Requests("modbus");
  ASSERT_EQ(log.size(), 5u) << m.Traffic();
  // 09 03 00 C8 00 02 and its CRC-16, low byte first.
  EXPECT_EQ(Hex(log[0].Frame), "09 03 00 C8 00 02 44 BD");
  EXPECT_EQ(Hex(Part(log[0].Reply, 0, 7)), "09 03 04 56 78 12 34");
  EXPECT_EQ(Hex(log[1].Frame), "09 10 00 CA 00 02 04 FF FE FF FF 05 B4");
  EXPECT_EQ(Hex(Part(log[3].Frame, 0, 6)), "09 03 9D 08 00 02");
  EXPECT_EQ(Hex(Part(log[4].Frame, 0, 4)), "09 10 9D 0A");
}

// A reply whose CRC is wrong, or none: the read gives 0, the write 0; the
// next exchange starts clean.
TEST(ModbusRtu, BrokenOrMissingReplyFails) {
  LinkedMotor m;
  m.motor.SetRegister(100, 0x12345678);
  m.Connect(Link::Com, "8.2");
  wuxsim::FaultKnobs wrongCrc;
  wrongCrc.CorruptIndex = 7;
  wrongCrc.FaultyReplies = 2;
  m.motor.SetFaults(wrongCrc);
  EXPECT_EQ(m.dll.ReadRegisterModBus(1, 100), 0) << m.Traffic();
  EXPECT_EQ(m.dll.WriteRegisterModBus(1, 100, 5), 0) << m.Traffic();
  EXPECT_EQ(m.dll.ReadRegisterModBus(1, 100), 5) << m.Traffic();
  m.motor.SetFaults({.Silent = true});
  EXPECT_EQ(m.dll.ReadRegisterModBus(1, 100), 0);
  EXPECT_EQ(m.dll.WriteRegisterModBus(1, 100, 6), 0);
  m.motor.SetFaults({});
  EXPECT_EQ(m.dll.ReadRegisterModBus(1, 100), 6) << m.Traffic();
}

// Over UDP: frames with the MBAP header to port 502 of the address set up;
// the variants with an address aim the link at another motor's port 502
// and leave it there.
TEST(ModbusUdp, MbapFramesToPort502) {
  wuxwin::RemoteMotor first, second;
  const std::string a = wuxwin::OwnAddress("8.3"), b = wuxwin::OwnAddress("8.4");
  first.AddUdp(a, 502);
  second.AddUdp(b, 502);
  first.SetRegister(100, 0x12345678);
  second.SetRegister(100, 0x01020304);
  first.Start();
  second.Start();
  ComDll dll;
  ASSERT_EQ(dll.ConfigureModbusTCP(Wide(a), L""), 1);
  int32_t value = 0;
  ASSERT_EQ(dll.ReadRegisterModBusTCP(100, &value), 1) << Traffic(first);
  EXPECT_EQ(value, 0x12345678);
  ASSERT_EQ(dll.WriteRegisterModBusTCP(100, 0x0A0B0C0D), 1) << Traffic(first);
  EXPECT_EQ(first.Register(100), 0x0A0B0C0D);
  const auto log = first.Requests("modbus");
  ASSERT_EQ(log.size(), 2u) << Traffic(first);
  EXPECT_EQ(log[0].Kind, "mbap-read");
  EXPECT_EQ(Hex(log[0].Frame), "00 01 00 00 00 06 01 03 00 C8 00 02");
  EXPECT_EQ(Hex(log[1].Frame), "00 02 00 00 00 0B 01 10 00 C8 00 02 04 0C 0D 0A 0B");

  value = 0;
  ASSERT_EQ(dll.ReadRegisterAdrModBusTCP(Wide(b), 100, &value), 1) << Traffic(second);
  EXPECT_EQ(value, 0x01020304);
  ASSERT_EQ(dll.WriteRegisterAdrModBusTCP(Wide(b), 101, 55), 1) << Traffic(second);
  EXPECT_EQ(second.Register(101), 55);
  ASSERT_EQ(dll.ReadRegisterModBusTCP(101, &value), 1);
  EXPECT_EQ(value, 55);
  EXPECT_EQ(second.Requests().size(), 3u);
  EXPECT_EQ(first.Requests().size(), 2u);
}

// The upload: start code and status read as Modbus registers, the header,
// then each 1024-byte block; the motor at address 255 is slave 254.
TEST(DataBlocks, UploadFillsTheBufferBlockByBlock) {
  wuxwin::RemoteMotor motor;
  std::vector<uint8_t> data(3 * 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + 5) % 253);
  motor.SetBlob("upload_blocks", data);
  motor.SetAddress(254);
  const int com = motor.AddPty();
  motor.Start();
  ComDll dll;
  ASSERT_EQ(dll.Configure(com, 255, 1, 5), 1);
  std::vector<uint8_t> dest(3 * 1024, 0xEE);
  ASSERT_EQ(dll.GetDataBlocks(5, 3, dest.data()), 1) << Traffic(motor);
  EXPECT_EQ(dest, data);
  const auto log = motor.Requests();
  ASSERT_EQ(log.size(), 6u) << Traffic(motor);
  EXPECT_EQ(Hex(Part(log[0].Frame, 0, 11)), "FE 10 80 1E 00 02 04 03 E5 00 00");
  EXPECT_EQ(Hex(Part(log[1].Frame, 0, 6)), "FE 03 80 1C 00 02");
  EXPECT_EQ(Hex(Part(log[2].Frame, 0, 11)), "FE 64 00 07 85 00 00 00 00 00 00");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(log[3 + static_cast<size_t>(k)].Kind, "block");
    EXPECT_EQ(log[3 + static_cast<size_t>(k)].Value, k);
  }
}

}  // namespace
}  // namespace comlibwin
