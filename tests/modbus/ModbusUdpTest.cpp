// Modbus frames with the MBAP header over UDP against the simulated motor on
// port 502: the request layout, the value's word order, refused writes,
// replies of the wrong size and the variants that name the device's address.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using ModbusUdp = Motor;

TEST_F(ModbusUdp, ReadSendsTheTwelveByteRequest) {
  Connect(Link::Udp502);
  dev.SetRegister(100, 0x12345678);
  int32_t value = 0;
  ASSERT_EQ(lib.ReadRegisterModBusTCP(100, &value), 1) << Traffic();
  EXPECT_EQ(value, 0x12345678);
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Kind, "mbap-read");
  EXPECT_EQ(Hex(sent[0].Frame), "00 01 00 00 00 06 01 03 00 C8 00 02");
}

TEST_F(ModbusUdp, WriteSendsTheSeventeenByteRequest) {
  Connect(Link::Udp502);
  ASSERT_EQ(lib.WriteRegisterModBusTCP(100, 0x12345678), 1) << Traffic();
  EXPECT_EQ(dev.Register(100), 0x12345678);
  const auto sent = Requests("modbus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0].Frame), "00 02 00 00 00 0B 01 10 00 C8 00 02 04 56 78 12 34");
}

// The device refuses with function 0x90 and exception code 2 or 3.
TEST_F(ModbusUdp, RefusedWriteIsMinusOne) {
  Connect(Link::Udp502);
  dev.SetRegister(7, 99);
  for (uint8_t code : {uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE("exception code " + std::to_string(code));
    With([&](wuxsim::DeviceState&) { return modbus_->RefuseWrites = code; });
    EXPECT_EQ(lib.WriteRegisterModBusTCP(7, 1), -1) << Traffic();
    EXPECT_EQ(dev.Register(7), 99);
  }
  With([&](wuxsim::DeviceState&) { return modbus_->RefuseWrites = 0; });
  EXPECT_EQ(lib.WriteRegisterModBusTCP(7, 1), 1) << Traffic();
  EXPECT_EQ(dev.Register(7), 1);
}

// A reply datagram of another size than awaited, or none: the read gives -1
// and leaves the value alone, the write gives 0.
TEST_F(ModbusUdp, WrongSizedOrMissingReplyFails) {
  Connect(Link::Udp502);
  dev.SetRegister(100, 5);
  struct Case {
    const char* name;
    int shortBy;
    bool silent;
  };
  for (const Case c : {Case{"one byte short", 1, false}, Case{"no reply", 0, true}}) {
    SCOPED_TRACE(c.name);
    wuxsim::FaultKnobs f;
    f.ShortBy = c.shortBy;
    f.Silent = c.silent;
    dev.SetFaults(f);
    int32_t value = -77;
    EXPECT_EQ(lib.ReadRegisterModBusTCP(100, &value), -1) << Traffic();
    EXPECT_EQ(value, -77);
    EXPECT_EQ(lib.WriteRegisterModBusTCP(100, 6), 0) << Traffic();
  }
  dev.SetFaults({});
  int32_t value = 0;
  EXPECT_EQ(lib.ReadRegisterModBusTCP(100, &value), 1) << Traffic();
  EXPECT_EQ(value, 6);
}

// The address variants re-aim the client at port 502 of the named device;
// the new aim stays for the calls without an address.
TEST_F(ModbusUdp, AddressVariantsReaimTheClient) {
  Connect(Link::Udp47100);  // the native link at the first address
  wuxsim::Device other(false);
  other.AddHandler(std::make_unique<wuxsim::ModbusHandler>());
  const std::string second = OwnUdpAddress(1);
  other.AddUdp(second, 502);
  other.SetRegister(100, 0x01020304);
  other.Start();

  int32_t value = 0;
  for (int call = 0; call < 2; ++call) {
    value = 0;
    ASSERT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(second), 100, &value), 1) << "call " << call;
    EXPECT_EQ(value, 0x01020304);
  }
  ASSERT_EQ(lib.WriteRegisterAdrModBusTCP(Wide(second), 101, 55), 1);
  EXPECT_EQ(other.Register(101), 55);
  ASSERT_EQ(lib.ReadRegisterModBusTCP(101, &value), 1);
  EXPECT_EQ(value, 55);
  EXPECT_EQ(other.Requests().size(), 4u);
  EXPECT_TRUE(Requests().empty()) << Traffic();
  other.Stop();
}

TEST_F(ModbusUdp, RefusedArgumentsSendNothing) {
  Connect(Link::Udp502);
  int32_t value = -1;
  EXPECT_EQ(lib.ReadRegisterModBusTCP(0, &value), 0);
  EXPECT_EQ(lib.WriteRegisterModBusTCP(-1, 5), 0);
  EXPECT_EQ(lib.ReadRegisterAdrModBusTCP(L"", 100, &value), 0);
  EXPECT_EQ(lib.WriteRegisterAdrModBusTCP(L"", 100, 5), 0);
  EXPECT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(OwnUdpAddress()), 0, &value), 0);
  EXPECT_EQ(lib.ReadRegisterModBusTCP(100, nullptr), -1);
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(Requests().empty()) << Traffic();
}

TEST_F(ModbusUdp, WithoutALinkFails) {
  int32_t value = -1;
  EXPECT_EQ(lib.ReadRegisterModBusTCP(100, &value), -1);
  EXPECT_EQ(lib.WriteRegisterModBusTCP(100, 1), 0);
  EXPECT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(wuxtest::OwnAddress("99.9")), 100, &value), -1);
  EXPECT_EQ(value, -1);
}

// The frames go out on whatever link there is: on a serial link too, where
// the address variants re-aim only the idle UDP client. There the refusal,
// the shorter reply, is recognised before the rest is awaited.
TEST_F(ModbusUdp, MbapFramesTravelOnASerialLinkToo) {
  Connect(Link::Serial);
  With([&](wuxsim::DeviceState&) { return modbus_->MbapOnSerial = true; });
  dev.SetRegister(100, 0x0102);
  int32_t value = 0;
  ASSERT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(wuxtest::OwnAddress("99.7")), 100, &value), 1) << Traffic();
  EXPECT_EQ(value, 0x0102);
  ASSERT_EQ(lib.WriteRegisterModBusTCP(100, 7), 1) << Traffic();
  EXPECT_EQ(dev.Register(100), 7);
  With([&](wuxsim::DeviceState&) { return modbus_->RefuseWrites = 3; });
  EXPECT_EQ(lib.WriteRegisterModBusTCP(100, 8), -1) << Traffic();
  EXPECT_EQ(dev.Register(100), 7);
  EXPECT_EQ(Requests("modbus").size(), 3u) << Traffic();
  EXPECT_TRUE(PortFree());
}

// The RTU functions use whatever link there is: over UDP each frame is one
// datagram.
TEST_F(ModbusUdp, RtuFramesTravelInDatagramsToo) {
  Connect(Link::Udp47100);
  ASSERT_EQ(lib.WriteRegisterModBus(1, 12, 0x7FFF0001), 1) << Traffic();
  EXPECT_EQ(lib.ReadRegisterModBus(1, 12), 0x7FFF0001) << Traffic();
}

}  // namespace
}  // namespace modbustest
