#pragma once
// The communication library loaded with dlopen, as a caller loads it, linked
// to a simulated motor that answers the native register protocol and the
// flash-block, module-information and PROFIBUS-data commands: on a
// pseudo-terminal (COM7 through WUX_COM_DIR) or on UDP at the test's own
// network (OwnAddress.h), port 47100.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/sim/FlashBlockHandler.h"
#include "tests/sim/NativeHandler.h"
#include "tests/support/Bytes.h"
#include "tests/support/MotorTest.h"
#include "tests/support/OwnAddress.h"

namespace blockstest {

using wuxtest::Bytes;
using wuxtest::Hex;
using wuxtest::Link;

// n bytes 0, 1, 2, ... (mod 251, so that no block repeats another).
inline std::vector<uint8_t> Pattern(size_t n, int seed = 0) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i + static_cast<size_t>(seed)) % 251);
  return out;
}

constexpr int ComPort = 7;

class Motor : public wuxtest::MotorTest {
 protected:
  Motor() : MotorTest("wux_blocks_") {}

  // This test's own UDP address.
  static std::string OwnUdpAddress() { return wuxtest::OwnUdpAddress("127.5", 10); }

  // Starts the motor with address `address` and configures the library for
  // it. Serial: Configure selects the address; UDP: the Ethernet set-up
  // selects 255, which the motor always answers.
  void Connect(Link link, int address = 1) {
    dev.AddHandler<wuxsim::NativeHandler>();
    blocks_ = dev.AddHandler<wuxsim::FlashBlockHandler>();
    LinkMotor(link, address, ComPort, OwnUdpAddress());
  }

  wuxsim::FlashBlockHandler* blocks_ = nullptr;
};

}  // namespace blockstest
