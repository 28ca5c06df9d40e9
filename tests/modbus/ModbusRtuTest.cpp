// Modbus RTU reads and writes against the simulated motor on a serial line:
// frames with CRC-16, the plain and Siemens start addresses, the word order
// of a 32-bit value and the failure results.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using ModbusRtu = Motor;

TEST_F(ModbusRtu, ReadSendsFunctionThreeAndAssemblesLowWordFirst) {
  Connect(Link::Serial);
  dev.SetRegister(100, 0x12345678);
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0x12345678) << Traffic();
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 1u);
  // 01 03 00 C8 00 02 and CRC-16/MODBUS 0xF545, low byte first.
  EXPECT_EQ(Hex(sent[0].Frame), "01 03 00 C8 00 02 45 F5");
  // The device answered 01 03 04 56 78 12 34 and its CRC.
  EXPECT_EQ(Hex({sent[0].Reply.begin(), sent[0].Reply.begin() + 7}), "01 03 04 56 78 12 34");
  EXPECT_TRUE(PortFree());
}

TEST_F(ModbusRtu, WriteSendsFunctionSixteenWithTheValueBytesOneZeroThreeTwo) {
  Connect(Link::Serial);
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 0x12345678), 1) << Traffic();
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].Frame), "01 10 00 C8 00 02 04 56 78 12 34 62 BF");
  EXPECT_EQ(dev.Register(100), 0x12345678);
}

TEST_F(ModbusRtu, NegativeValueTravelsBothWays) {
  Connect(Link::Serial, 9);
  ASSERT_EQ(lib.WriteRegisterModBus(9, 3, -2), 1) << Traffic();
  EXPECT_EQ(dev.Register(3), -2);
  EXPECT_EQ(lib.ReadRegisterModBus(9, 3), -2) << Traffic();
}

// The Siemens numbering starts at 40000: register 100 is the word pair at
// 0x9D08, which the motor keeps as native register 20100.
TEST_F(ModbusRtu, SiemensVariantAddsFortyThousand) {
  Connect(Link::Serial);
  dev.SetRegister(20100, 0x0A0B0C0D);
  EXPECT_EQ(lib.ReadRegisterModBusSiemens(1, 100), 0x0A0B0C0D) << Traffic();
  ASSERT_EQ(lib.WriteRegisterModBusSiemens(1, 101, 77), 1) << Traffic();
  EXPECT_EQ(dev.Register(20101), 77);
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Hex(sent[0].Frame), "01 03 9D 08 00 02 6A 65");
  EXPECT_EQ(Hex({sent[1].Frame.begin() + 2, sent[1].Frame.begin() + 4}), "9D 0A");
}

// From register 12768 on, 2 R + 40000 passes 65535 and wraps.
TEST_F(ModbusRtu, SiemensStartAddressWrapsAtSixteenBits) {
  Connect(Link::Serial);
  dev.SetRegister(0, 0x11223344);
  EXPECT_EQ(lib.ReadRegisterModBusSiemens(1, 12768), 0x11223344) << Traffic();
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex({sent[0].Frame.begin(), sent[0].Frame.begin() + 6}), "01 03 00 00 00 02");
  EXPECT_EQ(Hex({sent[0].Frame.begin() + 6, sent[0].Frame.end()}), "C4 0B");
}

// A reply byte corrupted, the reply cut short, or no reply at all: reads
// give 0, writes 0.
struct RtuFault {
  const char* name;
  int corruptIndex;
  int shortBy;
  bool lost;  // the request never reaches the device
};

void PrintTo(const RtuFault& f, std::ostream* os) { *os << f.name; }

class ModbusRtuFault : public Motor, public ::testing::WithParamInterface<RtuFault> {};

TEST_P(ModbusRtuFault, ReadAndWriteFail) {
  Connect(Link::Serial);
  dev.SetRegister(100, 0x12345678);
  wuxsim::FaultKnobs f;
  f.CorruptIndex = GetParam().corruptIndex;
  f.ShortBy = GetParam().shortBy;
  f.DropFirst = GetParam().lost ? 1 : 0;
  f.FaultyReplies = 1;
  dev.SetFaults(f);
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0) << Traffic();
  // The failed read re-opened the port, and closed it again.
  EXPECT_TRUE(PortFree());
  // The next exchange starts clean and succeeds.
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0x12345678) << Traffic();

  f.FaultyReplies = 1;
  dev.SetFaults(f);
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 5), 0) << Traffic();
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 6), 1) << Traffic();
  EXPECT_EQ(dev.Register(100), 6);
}

INSTANTIATE_TEST_SUITE_P(Replies, ModbusRtuFault,
                         ::testing::Values(RtuFault{"WrongCrc", 7, 0, false},
                                           RtuFault{"OneByteShort", -1, 1, false},
                                           RtuFault{"NoReply", -1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModbusRtu, KeepOpenFlagHoldsThePort) {
  Connect(Link::Serial);
  dev.SetRegister(100, 42);
  ASSERT_EQ(lib.setCacheStatus(true), 1);
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 42);
  EXPECT_FALSE(PortFree());
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 43), 1);
  EXPECT_FALSE(PortFree());
  EXPECT_EQ(dev.Register(100), 43);
}

TEST_F(ModbusRtu, RefusedArgumentsSendNothing) {
  Connect(Link::Serial);
  EXPECT_EQ(lib.ReadRegisterModBus(0, 100), 0);
  EXPECT_EQ(lib.ReadRegisterModBus(1, 0), 0);
  EXPECT_EQ(lib.ReadRegisterModBusSiemens(-1, 100), 0);
  EXPECT_EQ(lib.WriteRegisterModBus(1, -5, 1), 0);
  EXPECT_EQ(lib.WriteRegisterModBusSiemens(0, 5, 1), 0);
  EXPECT_TRUE(Requests().empty()) << Traffic();
  EXPECT_EQ(dev.Register(5), 0);
}

TEST_F(ModbusRtu, WithoutALinkFails) {
  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0);
  EXPECT_EQ(lib.WriteRegisterModBus(1, 100, 1), 0);
}

}  // namespace
}  // namespace modbustest
