#pragma once
// The operation families of the communication library as the stale-input
// table drives them: for each, the device-side handlers, how the test puts a
// fresh value into the device, a read that must return exactly that value,
// and a write or command whose success the export reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/sim/AtModuleHandler.h"
#include "tests/sim/Device.h"
#include "tests/sim/IolinkHandler.h"
#include "tests/support/ComLibrary.h"

namespace staletest {

// What a family works on: the simulated device and the library linked to it.
struct Rig {
  wuxsim::Device& dev;
  wuxtest::ComLibrary& lib;
  std::shared_ptr<wuxsim::AtModule> at = std::make_shared<wuxsim::AtModule>();
  wuxsim::IolinkHandler* iolink = nullptr;
};

struct Family {
  const char* name;
  bool serial;  // runs on the pseudo-terminal link
  bool udp;     // runs on the UDP link
  // The device's handlers for this family.
  void (*prepare)(Rig&);
  // The device's value from now on.
  void (*set)(Rig&, int32_t value);
  // Success, and exactly the value last set.
  ::testing::AssertionResult (*read)(Rig&, int32_t expected);
  // True when the export reported success.
  bool (*write)(Rig&);
  // The link is Modbus over UDP (port 502) rather than the native port.
  bool modbusUdp = false;
  // How late a late answer comes: beyond the exchange's time-out.
  int lateMs = 700;
};

const std::vector<Family>& Families();

}  // namespace staletest
