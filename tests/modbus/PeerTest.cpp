// The library's Modbus frames against independent peers from Debian: a
// pymodbus server on a serial line and on UDP port 502, and a libmodbus RTU
// server. What one writes, the peer's own table shows, and what the peer
// holds, the library reads back with the value's words in their order.
#include "tests/modbus/LibmodbusServer.h"
#include "tests/modbus/ModbusFixture.h"
#include "tests/modbus/PeerProcess.h"
#include "tests/modbus/PtyBridge.h"

namespace modbustest {
namespace {

constexpr int ReadyTimeoutMs = 30000;

std::unique_ptr<PeerProcess> StartPymodbus(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", WUX_PYMODBUS_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  auto peer = std::make_unique<PeerProcess>(argv);
  std::string output;
  if (!peer->WaitReady(ReadyTimeoutMs, output)) {
    ADD_FAILURE() << "pymodbus peer did not start:\n" << output;
    return nullptr;
  }
  return peer;
}

class IndependentPeer : public ::testing::Test {
 protected:
  wuxtest::ComDir com_{ComDirPrefix};
  wuxtest::ComLib lib;
};

TEST_F(IndependentPeer, PymodbusRtuServerOnASerialLine) {
  PtyBridge line(com_.Com(ComPort));
  // Register 100 is the word pair 200 (low) and 201 (high); the Siemens
  // register 101 the pair 40202 and 40203.
  auto peer = StartPymodbus({"rtu", line.PeerPath(), "19200", "--unit", "3", "--set", "200=0x5678", "--set",
                             "201=0x1234", "--set", "40202=0x0001", "--set", "40203=0x8000"});
  ASSERT_TRUE(peer);
  ASSERT_EQ(lib.Configure(ComPort, 3, 1, 5), 1);

  EXPECT_EQ(lib.ReadRegisterModBus(3, 100), 0x12345678);
  EXPECT_EQ(static_cast<uint32_t>(lib.ReadRegisterModBusSiemens(3, 101)), 0x80000001u);
  ASSERT_EQ(lib.WriteRegisterModBus(3, 50, 0x0A0B0C0D), 1);
  EXPECT_EQ(peer->Word(100), 0x0C0D);
  EXPECT_EQ(peer->Word(101), 0x0A0B);
  ASSERT_EQ(lib.WriteRegisterModBusSiemens(3, 7, -2), 1);
  EXPECT_EQ(peer->Word(40014), 0xFFFE);
  EXPECT_EQ(peer->Word(40015), 0xFFFF);
  EXPECT_EQ(lib.ReadRegisterModBusSiemens(3, 7), -2);
}

TEST_F(IndependentPeer, PymodbusUdpServerOnPort502) {
  const std::string address = OwnUdpAddress();
  // A table of 1000 words: register 600 (words 1200 and 1201) lies outside.
  auto peer = StartPymodbus({"udp", address, "502", "--words", "1000", "--set", "20=0xBEEF", "--set", "21=0x00C0"});
  ASSERT_TRUE(peer);
  ASSERT_EQ(lib.ConfigureModbusTCP(Wide(address), L""), 1);

  int32_t value = 0;
  ASSERT_EQ(lib.ReadRegisterModBusTCP(10, &value), 1);
  EXPECT_EQ(value, 0x00C0BEEF);
  ASSERT_EQ(lib.WriteRegisterModBusTCP(11, 0x11223344), 1);
  EXPECT_EQ(peer->Word(22), 0x3344);
  EXPECT_EQ(peer->Word(23), 0x1122);
  // The peer refuses a write outside its table (exception code 2).
  EXPECT_EQ(lib.WriteRegisterModBusTCP(600, 1), -1);
  // The address variant reaches the same peer.
  value = 0;
  ASSERT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(address), 11, &value), 1);
  EXPECT_EQ(value, 0x11223344);
  ASSERT_EQ(lib.WriteRegisterAdrModBusTCP(Wide(address), 12, -1), 1);
  EXPECT_EQ(peer->Word(24), 0xFFFF);
  EXPECT_EQ(peer->Word(25), 0xFFFF);
}

#ifdef WUX_HAVE_LIBMODBUS
TEST_F(IndependentPeer, LibmodbusRtuServerOnASerialLine) {
  PtyBridge line(com_.Com(ComPort));
  LibmodbusRtuServer server(line.PeerPath(), 19200, 1, 50000);
  ASSERT_EQ(server.Error(), "");
  server.SetWord(200, 0x5678);
  server.SetWord(201, 0x1234);
  ASSERT_EQ(lib.Configure(ComPort, 1, 1, 5), 1);

  EXPECT_EQ(lib.ReadRegisterModBus(1, 100), 0x12345678);
  ASSERT_EQ(lib.WriteRegisterModBus(1, 4000, static_cast<int>(0xCAFEF00Du)), 1);
  EXPECT_EQ(server.Word(8000), 0xF00D);
  EXPECT_EQ(server.Word(8001), 0xCAFE);
  ASSERT_EQ(lib.WriteRegisterModBusSiemens(1, 2, 0x01020304), 1);
  EXPECT_EQ(server.Word(40004), 0x0304);
  EXPECT_EQ(server.Word(40005), 0x0102);
  EXPECT_EQ(lib.ReadRegisterModBusSiemens(1, 2), 0x01020304);
  // Another slave number is not answered.
  EXPECT_EQ(lib.ReadRegisterModBus(2, 100), 0);
}
#endif

}  // namespace
}  // namespace modbustest
