// The Modbus-over-UDP variants that name the device's address re-aim the UDP
// client at port 502 of that address on every call, also when it is aimed at
// that address already, and bind it to the local address that the first
// Ethernet set-up stored.
#include "tests/modbus/ModbusFixture.h"

namespace modbustest {
namespace {

using AddressVariants = Motor;

TEST_F(AddressVariants, ReaimEveryCallFromTheStoredLocalAddress) {
  const std::string device = OwnUdpAddress(1);
  const std::string local = OwnUdpAddress(0);
  dev.AddHandler(std::make_unique<wuxsim::ModbusHandler>());
  dev.AddUdp(device, 502);
  dev.SetRegister(100, 0x01020304);
  dev.Start();

  // The first set-up stores the local address. Each later one aims the
  // client at the device's native port without a local address, and leaves
  // the stored one as it is.
  ASSERT_EQ(lib.ConfigureEthernet(Wide(device), Wide(local)), 1);
  const auto aimAtNativePort = [&] { ASSERT_EQ(lib.ConfigureEthernet(Wide(device), L""), 1); };

  aimAtNativePort();
  int32_t value = 0;
  ASSERT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(device), 100, &value), 1) << Traffic();
  EXPECT_EQ(value, 0x01020304);
  aimAtNativePort();
  ASSERT_EQ(lib.WriteRegisterAdrModBusTCP(Wide(device), 101, 55), 1) << Traffic();
  EXPECT_EQ(dev.Register(101), 55);
  aimAtNativePort();
  ASSERT_EQ(lib.ReadRegisterAdrModBusTCP(Wide(device), 101, &value), 1) << Traffic();
  EXPECT_EQ(value, 55);

  const auto log = Requests("modbus");
  ASSERT_EQ(log.size(), 3u) << Traffic();
  for (const auto& r : log) EXPECT_EQ(r.Peer.substr(0, r.Peer.find(':')), local) << "sent from " << r.Peer;
}

}  // namespace
}  // namespace modbustest
