#pragma once
// The communication library loaded with dlopen and a simulated IO-Link master
// on a pseudo-terminal (COM4 through WUX_COM_DIR) or on UDP; the library is
// unloaded at the end of each test.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/sim/IolinkHandler.h"
#include "tests/support/MotorTest.h"

namespace iolinktest {

constexpr uint8_t MasterStatus = 0x05;

class IolinkMaster : public wuxtest::MotorTest {
 protected:
  static constexpr int ComPort = 4;

  // The master answers the wake-up with this status byte.
  explicit IolinkMaster(uint8_t status = MasterStatus)
      : MotorTest("wux_iolink_", wuxtest::ComLibrary::Lifetime::Object) {
    dev.AddHandler(std::make_unique<wuxsim::IolinkHandler>(status));
  }

  // Starts the master on COM4 and configures the library's serial link to it.
  void LinkSerial() {
    AddSerial(ComPort);
    dev.Start();
    ASSERT_EQ(lib.ConfigureSerial(ComPort, 19200), 1);
  }
};

}  // namespace iolinktest
