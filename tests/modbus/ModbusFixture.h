#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor that speaks Modbus RTU and the data-block upload on a
// pseudo-terminal (COM7 through WUX_COM_DIR), or Modbus frames on UDP at the
// test's own network (OwnAddress.h), port 502.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/ModbusHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/sim/UploadHandler.h"
#include "tests/support/Bytes.h"
#include "tests/support/MotorTest.h"
#include "tests/support/OwnAddress.h"

namespace modbustest {

using wuxtest::Hex;
using wuxtest::Wide;

// n bytes of a pattern that differs from block to block.
inline std::vector<uint8_t> Pattern(size_t n, int seed = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) % 253);
  return out;
}

constexpr int ComPort = 7;
constexpr const char* ComDirPrefix = "wux_modbus_";

// This test's own address for the first device (0) or a second one (1).
inline std::string OwnUdpAddress(int which = 0) { return wuxtest::OwnUdpAddress("127.5", which == 0 ? 100 : 200); }

enum class Link { Serial, Udp502, Udp47100 };

class Motor : public wuxtest::MotorTest {
 protected:
  Motor() : MotorTest(ComDirPrefix) {}

  // Starts the motor (Modbus slave `address`) and configures the library:
  // serial with Configure, which selects `target` (default: `address`) as
  // the upload's address, or UDP with ConfigureModbusTCP (port 502) or
  // ConfigureEthernet (47100), which select 255.
  void Connect(Link link, int address = 1, int target = -1) {
    dev.AddHandler<wuxsim::NativeHandler>();
    modbus_ = dev.AddHandler<wuxsim::ModbusHandler>();
    upload_ = dev.AddHandler<wuxsim::UploadHandler>();
    dev.SetAddress(address);
    const std::string udp = OwnUdpAddress();
    if (link == Link::Serial) {
      AddSerial(ComPort);
    } else {
      dev.AddUdp(udp, link == Link::Udp502 ? 502 : 47100);
    }
    dev.Start();
    if (link == Link::Serial) {
      ASSERT_EQ(lib.Configure(ComPort, target < 0 ? address : target, 1, 5), 1);
    } else if (link == Link::Udp502) {
      ASSERT_EQ(lib.ConfigureModbusTCP(Wide(udp), L""), 1);
    } else {
      ASSERT_EQ(lib.ConfigureEthernet(Wide(udp), L""), 1);
    }
  }

  // Long frames (uploads) are cut after 20 bytes.
  std::string Traffic() { return MotorTest::Traffic(20); }

  wuxsim::ModbusHandler* modbus_ = nullptr;
  wuxsim::UploadHandler* upload_ = nullptr;
};

}  // namespace modbustest
